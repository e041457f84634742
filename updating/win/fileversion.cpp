/*
 * Reads a file's fixed version through the Windows version API in three steps: the block size, the
 * whole block, then the root VS_FIXEDFILEINFO. Any failed step returns the default 0.0.0.0.
 */
#include "updating/win/fileversion.h"

#include <windows.h>

#include <vector>

#include "common/win/encoding.h"

namespace lark::updating {

TVersion GetFileVersion(const std::string& path) {
  TVersion v;
  const std::wstring wide = Utf8ToWide(path);
  if (wide.empty() || wide.size() > kMaxVersionPath) return v;
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(wide.c_str(), &ignored);
  if (size == 0) return v;
  std::vector<unsigned char> block(size);
  if (!GetFileVersionInfoW(wide.c_str(), 0, size, block.data())) return v;
  VS_FIXEDFILEINFO* info = nullptr;
  UINT length = 0;
  // The length check keeps the fields read below inside the block.
  if (!VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&info), &length) || !info ||
      length < sizeof(VS_FIXEDFILEINFO))
    return v;
  // Each part comes from one 16-bit half, so every part lies between 0 and 65535.
  v.major = HIWORD(info->dwFileVersionMS);
  v.minor = LOWORD(info->dwFileVersionMS);
  v.release = HIWORD(info->dwFileVersionLS);
  v.build = LOWORD(info->dwFileVersionLS);
  return v;
}

}  // namespace lark::updating
