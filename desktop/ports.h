// The narrow views that the desktop's windows get of each other. The
// application object (app.h) owns the windows and hands each one only the
// view it needs, so no window includes another window's header.
#pragma once
#include <string>

#include "Larkdial_h.h"

namespace lark::desktop {

// Where diagnostic lines go (the main window's log view).
class ILogSink {
 public:
  virtual void Log(const std::string& line) = 0;

 protected:
  ~ILogSink() = default;
};

// The embedded telephony control and the agent's login into it.
class IControlHost {
 public:
  // nullptr when the control could not be created.
  virtual IFormLarkdial* Control() const = 0;
  // The control login with the application login's account and password.
  virtual void LoginAgent(const std::string& userAccount, const std::string& password) = 0;

 protected:
  ~IControlHost() = default;
};

}  // namespace lark::desktop
