// The skin engine: one current skin, applied to every form attached.
//
// One manager per module or per set of windows (the control has its own,
// the desktop program its own). Forms attach when created with the manager
// and detach when destroyed; a manager that goes first detaches its forms,
// which then keep the last look. Same thread as the forms.
#pragma once
#include <string_view>
#include <vector>

#include "common/ui/core/skin_catalog.h"

namespace lark::ui {

class Form;

class SkinManager {
 public:
  SkinManager();  // the first built-in skin
  ~SkinManager();
  SkinManager(const SkinManager&) = delete;
  SkinManager& operator=(const SkinManager&) = delete;

  // Applies a built-in skin by its full name (ASCII case ignored) to every
  // attached form and repaints them. An unknown name changes nothing and
  // returns false.
  bool SetSkin(std::string_view name);
  const SkinDef& Skin() const { return *skin_; }
  const char* SkinName() const { return skin_->name; }
  static SkinList Skins() { return BuiltinSkins(); }

  // Applies the current skin again, e.g. after controls were added.
  void Refresh();

 private:
  friend class Form;
  void Attach(Form* form);
  void Detach(Form* form);
  const SkinDef* skin_;
  std::vector<Form*> forms_;
};

}  // namespace lark::ui
