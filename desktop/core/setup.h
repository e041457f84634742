// The setup window's line settings without a window: what it shows for the
// values in Larkdial.ini, and the about window's texts. What a save writes
// is the line settings' one plan (core/lineplan.h), shared with the control.
//
// Contract
// - Pure: no Windows header; text is UTF-8.
// - The setup window's defaults differ from the control's on purpose: an
//   agent who opens it on a fresh installation sees the common extension
//   line values (prefix 9, three-digit extensions) ready to tick.
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/core/lineplan.h"
#include "desktop/core/login.h"

namespace lark::desktop {

inline constexpr char kSetupSection[] = "OstrevoCloud";
inline constexpr int32_t kSetupDefaultLocalTelLength = 8;
inline constexpr int32_t kSetupDefaultLineType = 0;
inline constexpr int32_t kSetupDefaultExtNoLen = 3;
inline constexpr char kSetupDefaultPrefix[] = "9";

// What the window's fields hold, as text; it has no server fields.
using TSetupFields = TLineFields;

// Readers of one key of the section, with the default when it is missing
// (the integer one also when the value is not an integer).
struct TSetupReader {
  std::function<std::string(std::string_view key, std::string_view def)> text;
  std::function<int32_t(std::string_view key, int32_t def)> integer;
};

// The six keys with the window's defaults; LineType 0 is a direct line, any
// other value an extension.
TSetupFields LoadSetupFields(const TSetupReader& read);

// The extension fields (length and both prefixes) are usable only on an
// extension line.
inline bool ExtensionFieldsEnabled(const TSetupFields& f) { return !f.DirectLine; }

// ---- about window ----

struct TAboutTexts {
  std::string EnterpriseName;
  std::string AppName;    // of the first application; empty without one
  std::string AppUrl;     // its LoginUrl
  std::string SalesName;
  std::string SalesUrl;   // also the provider label's hint
  std::string AccountCentreUrl;
};

// host and port: the server the login window used.
TAboutTexts AboutTexts(const TLoginSession& s, std::string_view host, int32_t port);

}  // namespace lark::desktop
