// The control library as a module: its instance handle, the count of live
// objects and server locks that DllCanUnloadNow reports, and the type
// library it carries.
#pragma once
#include <windows.h>
#include <oaidl.h>

#include <string>

namespace lark {

HINSTANCE ModuleInstance();
void ModuleLock();
void ModuleUnlock();
bool ModuleInUse();

// The type library in this module's resources (loaded once per process).
ITypeLib* ModuleTypeLib();
// Type information of a GUID in that library, AddRef'ed; null on failure.
ITypeInfo* ModuleTypeInfo(REFGUID guid);

}  // namespace lark
