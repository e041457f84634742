// The in-process server: module state, the class factory and the four
// standard entry points. Registration walks one table of registry entries
// in both directions.
#include <windows.h>
#include <olectl.h>
#include <shlwapi.h>

#include <string>
#include <vector>

#include "cloud/win/http.h"
#include "cloud/win/request_workers.h"
#include "common/ui/window.h"
#include "control/FormLarkdial.h"
#include "control/module.h"

namespace lark {
namespace {

HINSTANCE g_instance = nullptr;
LONG g_locks = 0;

class ClassFactory final : public IClassFactory {
 public:
  STDMETHODIMP QueryInterface(REFIID iid, void** ppv) override {
    static const QITAB table[] = {QITABENT(ClassFactory, IClassFactory), {}};
    return QISearch(this, table, iid, ppv);
  }
  // The factory is static: its references keep the module, not itself.
  STDMETHODIMP_(ULONG) AddRef() override {
    ModuleLock();
    return 2;
  }
  STDMETHODIMP_(ULONG) Release() override {
    ModuleUnlock();
    return 1;
  }
  STDMETHODIMP CreateInstance(IUnknown* outer, REFIID iid, void** ppv) override {
    return TFormLarkdial::Create(outer, iid, ppv);
  }
  STDMETHODIMP LockServer(BOOL lock) override {
    lock ? ModuleLock() : ModuleUnlock();
    return S_OK;
  }
};

ClassFactory g_factory;

constexpr wchar_t kProgId[] = L"Larkdial.FormLarkdial";

// The classes this library serves, one class object each.
struct ClassObjectEntry {
  const CLSID* clsid;
  IClassFactory* factory;
};
const ClassObjectEntry kClassObjects[] = {{&CLSID_FormLarkdial, &g_factory}};

std::wstring GuidText(REFGUID g) {
  wchar_t buf[40];
  StringFromGUID2(g, buf, 40);
  return buf;
}

std::wstring ModulePathW() {
  wchar_t buf[MAX_PATH * 2];
  DWORD n = GetModuleFileNameW(g_instance, buf, MAX_PATH * 2);
  return std::wstring(buf, n);
}

struct RegistryEntry {
  std::wstring key;    // below HKEY_CLASSES_ROOT
  std::wstring name;   // empty: the default value
  std::wstring value;
};

std::vector<RegistryEntry> RegistryEntries() {
  const std::wstring clsid = L"CLSID\\" + GuidText(CLSID_FormLarkdial);
  const std::wstring path = ModulePathW();
  const std::wstring progId = kProgId;
  const std::wstring title = L"FormLarkdial Control";
  return {
      {clsid, L"", title},
      {clsid + L"\\InprocServer32", L"", path},
      {clsid + L"\\InprocServer32", L"ThreadingModel", L"Apartment"},
      {clsid + L"\\ProgID", L"", progId},
      {clsid + L"\\Control", L"", L""},
      {clsid + L"\\MiscStatus", L"", L"0"},
      {clsid + L"\\MiscStatus\\1", L"", std::to_wstring(OLEMISC_SIMPLEFRAME | OLEMISC_ACTSLIKELABEL)},
      {clsid + L"\\ToolboxBitmap32", L"", path + L",1"},
      {clsid + L"\\TypeLib", L"", GuidText(LIBID_Larkdial)},
      {clsid + L"\\Version", L"", L"1.0"},
      {progId, L"", title},
      {progId + L"\\CLSID", L"", GuidText(CLSID_FormLarkdial)},
  };
}

// The keys the table creates at the top: "CLSID\{...}" and the ProgID.
// Unregistration removes each of them whole, so it undoes exactly what
// registration wrote.
std::vector<std::wstring> OwnedRoots() {
  std::vector<std::wstring> roots;
  for (const auto& e : RegistryEntries()) {
    size_t cut = e.key.find(L'\\');
    if (e.key.compare(0, 6, L"CLSID\\") == 0) cut = e.key.find(L'\\', 6);
    std::wstring root = e.key.substr(0, cut);
    bool seen = false;
    for (const auto& r : roots) seen = seen || r == root;
    if (!seen) roots.push_back(std::move(root));
  }
  return roots;
}

}  // namespace

HINSTANCE ModuleInstance() { return g_instance; }
void ModuleLock() { InterlockedIncrement(&g_locks); }
void ModuleUnlock() { InterlockedDecrement(&g_locks); }
bool ModuleInUse() { return g_locks != 0; }

ITypeLib* ModuleTypeLib() {
  static ITypeLib* lib = [] {
    ITypeLib* l = nullptr;
    LoadTypeLibEx(ModulePathW().c_str(), REGKIND_NONE, &l);
    return l;
  }();
  return lib;
}

ITypeInfo* ModuleTypeInfo(REFGUID guid) {
  ITypeLib* lib = ModuleTypeLib();
  ITypeInfo* ti = nullptr;
  if (lib) lib->GetTypeInfoOfGuid(guid, &ti);
  return ti;
}

}  // namespace lark

using namespace lark;

extern "C" BOOL WINAPI DllMain(HINSTANCE inst, DWORD reason, LPVOID reserved) {
  if (reason == DLL_PROCESS_ATTACH) {
    g_instance = inst;
    SetComErrorSource(kProgId);
    DisableThreadLibraryCalls(inst);
  } else if (reason == DLL_PROCESS_DETACH && !reserved) {
    // Unloaded while the process goes on (the host may load the library
    // again, at another address): the system keeps a library's window
    // classes after it is gone, so ours go with it. DllCanUnloadNow allowed
    // the unload only once no control, and so none of its windows, was left.
    ui::Window::UnregisterClasses(inst);
  }
  return TRUE;
}

STDAPI DllGetClassObject(REFCLSID clsid, REFIID iid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  for (const ClassObjectEntry& c : kClassObjects)
    if (clsid == *c.clsid) return c.factory->QueryInterface(iid, ppv);
  return CLASS_E_CLASSNOTAVAILABLE;
}

// Not while a worker thread may still run in the library, nor while
// WinHTTP may still call back into it for an abandoned request: the final
// release would then run the library's teardown on such a thread.
STDAPI DllCanUnloadNow() {
  if (ModuleInUse() || lark::cloud::RequestWorkersRunning() > 0 || lark::cloud::HttpRequestsInFlight() > 0)
    return S_FALSE;
  return S_OK;
}

STDAPI DllRegisterServer() {
  for (const auto& e : RegistryEntries()) {
    HKEY key;
    if (RegCreateKeyExW(HKEY_CLASSES_ROOT, e.key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr) !=
        ERROR_SUCCESS)
      return SELFREG_E_CLASS;
    LONG rc = RegSetValueExW(key, e.name.empty() ? nullptr : e.name.c_str(), 0, REG_SZ,
                             reinterpret_cast<const BYTE*>(e.value.c_str()),
                             DWORD((e.value.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
    if (rc != ERROR_SUCCESS) return SELFREG_E_CLASS;
  }
  ITypeLib* lib = ModuleTypeLib();
  if (!lib) return SELFREG_E_TYPELIB;
  std::wstring path = ModulePathW();
  HRESULT hr = RegisterTypeLib(lib, &path[0], nullptr);
  return FAILED(hr) ? SELFREG_E_TYPELIB : S_OK;
}

STDAPI DllUnregisterServer() {
  for (const std::wstring& root : OwnedRoots()) RegDeleteTreeW(HKEY_CLASSES_ROOT, root.c_str());
  UnRegisterTypeLib(LIBID_Larkdial, 1, 0, 0x0409, SYS_WIN32);
  return S_OK;
}
