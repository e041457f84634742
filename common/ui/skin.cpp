/*
 * Holds one current skin and the forms attached to it. SetSkin looks the name up, and Refresh then
 * calls ApplySkin on each attached form.
 */
#include "common/ui/skin.h"

#include <algorithm>

#include "common/ui/form.h"

namespace lark::ui {

SkinManager::SkinManager() : skin_(BuiltinSkins().data) {}

// Each remaining form keeps the current skin and loses its link to this manager.
SkinManager::~SkinManager() {
  for (Form* f : forms_) {
    f->lastSkin_ = skin_;
    f->skins_ = nullptr;
  }
}

bool SkinManager::SetSkin(std::string_view name) {
  const SkinDef* s = FindSkin(name);
  if (!s) return false;
  skin_ = s;
  Refresh();
  return true;
}

void SkinManager::Refresh() {
  // A copy: applying a skin may run handlers that create or destroy forms.
  std::vector<Form*> forms = forms_;
  // Each form is checked again before use, since an earlier form's ApplySkin may have detached it.
  for (Form* f : forms)
    if (std::find(forms_.begin(), forms_.end(), f) != forms_.end()) f->ApplySkin();
}

void SkinManager::Attach(Form* form) {
  // A form attached twice is still listed once.
  if (std::find(forms_.begin(), forms_.end(), form) == forms_.end()) forms_.push_back(form);
}

void SkinManager::Detach(Form* form) {
  forms_.erase(std::remove(forms_.begin(), forms_.end(), form), forms_.end());
}

}  // namespace lark::ui
