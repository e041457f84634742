#include "desktop/axhost.h"

#include <ocidl.h>
#include <shlwapi.h>

#include "common/ui/window.h"
#include "common/win/encoding.h"
#include "common/win/ini.h"
#include "control/ids.h"

namespace lark::desktop {

TLarkdialHost::~TLarkdialHost() { Destroy(); }

namespace {

// A control that is not registered, or whose registered copy cannot be
// loaded, is still found beside the program, as it is installed: its class
// object is asked for directly.
HRESULT CreateFromOwnFolder(IFormLarkdial** out) {
  static HMODULE lib = nullptr;
  if (!lib) lib = LoadLibraryW(Utf8ToWide(ModuleDir() + "Larkdial.ocx").c_str());
  if (!lib) return HRESULT_FROM_WIN32(GetLastError());
  using GetClassObject = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);
  auto get = reinterpret_cast<GetClassObject>(reinterpret_cast<void*>(GetProcAddress(lib, "DllGetClassObject")));
  if (!get) return HRESULT_FROM_WIN32(GetLastError());
  ComPtr<IClassFactory> factory;
  HRESULT hr = get(CLSID_FormLarkdial, IID_IClassFactory, reinterpret_cast<void**>(factory.Put()));
  if (FAILED(hr)) return hr;
  return factory->CreateInstance(nullptr, IID_IFormLarkdial, reinterpret_cast<void**>(out));
}

}  // namespace

HRESULT TLarkdialHost::Create(HWND parent, const RECT& pos, EventFn onEvent) {
  if (ctl_) return E_UNEXPECTED;
  HRESULT hr = CoCreateInstance(CLSID_FormLarkdial, nullptr, CLSCTX_INPROC_SERVER, IID_IFormLarkdial,
                                reinterpret_cast<void**>(ctl_.Put()));
  // Not registered, or registered where it cannot be loaded (an old
  // installation's path, a copy being replaced): the copy beside the
  // program serves instead.
  if (hr == REGDB_E_CLASSNOTREG || hr == E_ACCESSDENIED || hr == CO_E_DLLNOTFOUND || hr == CO_E_ERRORINDLL ||
      hr == HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND)) {
    // Unregistered, the own folder's failure says more; registered, the
    // registered copy's does.
    const HRESULT own = CreateFromOwnFolder(ctl_.Put());
    if (hr == REGDB_E_CLASSNOTREG || SUCCEEDED(own)) hr = own;
  }
  if (FAILED(hr)) {
    ctl_ = nullptr;
    return hr;
  }
  // Only OnLDEvent matters; the standard form events are acknowledged and
  // ignored. Arguments of a dispatch call arrive last first.
  auto invoke = [fn = std::move(onEvent)](DISPID id, DISPPARAMS* p) -> HRESULT {
    if (id != DISPID_EV_ONLDEVENT) return S_OK;
    if (!p || p->cArgs != 3) return DISP_E_BADPARAMCOUNT;
    long event = 0, iParam = 0;
    std::string sParam;
    if (!VariantArgLong(p->rgvarg[2], event) || !VariantArgLong(p->rgvarg[1], iParam) ||
        !VariantArgString(p->rgvarg[0], sParam))
      return DISP_E_TYPEMISMATCH;
    if (fn) fn(event, iParam, sParam);
    return S_OK;
  };
  hr = host_.Attach(ctl_.Get(), parent, pos, DIID_IFormLarkdialEvents, std::move(invoke));
  if (FAILED(hr)) {
    Destroy();
    return hr;
  }
  return S_OK;
}

void TLarkdialHost::Destroy() {
  host_.Detach();
  ctl_.Reset();
}

HWND TLarkdialHost::Window() const { return host_.Window(); }

}  // namespace lark::desktop
