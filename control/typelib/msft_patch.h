// Corrections to an MSFT type library image (the format written by
// ICreateTypeLib2) for two faults of Wine 8's writer. Both work on the saved
// bytes, so the library can be built with the ordinary API and fixed after.
//
// Only 32-bit libraries (SYS_WIN32) are handled: the function table sizes
// assume 4-byte pointers. Every offset read from the image is checked; a
// buffer that is not a well-formed MSFT image raises MsftFormatError and is
// left unchanged.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <vector>

namespace larkdial::tlb {

class MsftFormatError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// TKIND_* and TYPEFLAG_* values as stored in the file (oaidl.h is not
// available to this module).
inline constexpr int kTkindDispatch = 4;
inline constexpr int kTypeflagDual = 0x40;

// Wine records an imported type that has no GUID of its own (stdole2's alias
// IFontDisp) as "import by GUID" with a null GUID; readers then resolve the
// reference to the first type of the imported library. Every such record is
// turned into an import by `typeIndex`, the type's index in the imported
// library. Returns the number of records changed.
int RedirectNullGuidImports(std::vector<std::uint8_t>& image, std::int32_t typeIndex);

// A pure dispinterface (TKIND_DISPATCH without TYPEFLAG_FDUAL) is written
// by MIDL and widl with cbSizeVft = n * 4 for its n methods and with one
// implemented interface but no reference record: IDispatch is implied, and
// readers answer GetRefTypeOfImplType(0) with IDispatch. Wine's writer gives
// cbSizeVft = (7 + n) * 4, which its reader takes as the method count (7
// phantom methods), and gives cImplTypes = 0 when no AddImplType was made
// (an explicit IDispatch record instead makes its reader list IDispatch's 7
// methods ahead of the dispinterface's own). Sets both fields as MIDL does;
// the dispatch view of a dual interface is left alone. Returns the number
// of types changed.
int FixPureDispinterfaces(std::vector<std::uint8_t>& image);

}  // namespace larkdial::tlb
