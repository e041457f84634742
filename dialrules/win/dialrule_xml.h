// Reading DialRule.xml through the MSXML 6 DOM (Msxml2.DOMDocument.6.0).
//
// COM must already be initialised on the calling thread (the control's
// window thread is a single-threaded apartment); the DOM object lives only
// for the duration of the call. Paths are UTF-8. Every failure, from a
// missing file to a bad attribute, throws DialRuleError with a message
// that names the file.
#pragma once
#include <string>

#include "dialrules/core/dialrule_loader.h"
#include "dialrules/core/xmltree.h"

namespace lark::dial {

// The root element of the XML file, with element children down to
// maxDepth levels below it (the rule file needs two: tables and entries).
XmlElement ParseXmlFile(const std::string& utf8Path, int maxDepth = 2);

// Parses the file and fills rules (see LoadDialRules for what survives an
// error in the tables).
void LoadDialRuleFile(const std::string& utf8Path, TTelRule& rules);

}  // namespace lark::dial
