// Whether downloaded bytes that look like a Windows program (they begin
// with "MZ") hold the whole image: the headers and every section's raw data
// lie inside them. The updater refuses to put a cut program file in place
// even when the HTTP layer did not notice the cut (a chunked answer that
// ended without its last chunk is reported as complete by some WinHTTP
// versions, Wine's among them). Pure: no Windows header.
#pragma once
#include <string_view>

namespace lark::updating {

// True for bytes that are no program image at all (nothing to check), and
// for a program image whose sections all end inside the bytes.
bool ProgramImageComplete(std::string_view bytes);

}  // namespace lark::updating
