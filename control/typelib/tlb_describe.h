// A readable, order-independent account of a loaded type library: what a
// client can learn through ITypeLib/ITypeInfo, written as text so two
// libraries can be compared line by line. References are written by name
// (and library, for imported types), never by HREFTYPE or index, because
// those depend on the order in which a writer laid the library out.
//
// Custom data is left out: widl adds its own (time stamp, command line).
#pragma once

#include <oaidl.h>

#include <map>
#include <string>
#include <vector>

namespace larkdial::tlb {

struct LibraryDescription {
  std::string library;                      // attributes and documentation
  std::vector<std::string> order;           // type names in library order
  std::map<std::string, std::string> types; // type name -> its description
};

// Throws std::runtime_error when a query that every library answers fails.
LibraryDescription Describe(ITypeLib* lib);

// Empty when `a` and `b` agree apart from the order of their types;
// otherwise a report of the differing parts.
std::string Differences(const LibraryDescription& a, const char* aName, const LibraryDescription& b,
                        const char* bName);

}  // namespace larkdial::tlb
