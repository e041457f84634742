/*
 * Provides the Win32 file operations behind the backlog files, together with the conversion of
 * their bytes to UTF-8. Every path is UTF-8 and is widened before each wide API call. Failures are
 * raised by ThrowFileError as std::runtime_error, whose message joins the action, the path and
 * SystemErrorText for the Win32 code. TFile closes its handle on scope exit, so every early throw
 * still releases the file. WriteFileReplacing writes to "<path>.tmp" and moves that file over the
 * target, and BacklogTextToUtf8 uses XmlEncodingOf to choose between UTF-16 decoding, a code page
 * conversion or passing the bytes through.
 */
#include "cloud/win/backlog_file.h"

#include <windows.h>
#include <oleauto.h>

#include <stdexcept>

#include "cloud/core/xmlread.h"
#include "common/core/strformat.h"
#include "common/win/encoding.h"

namespace lark::cloud {

std::string SystemErrorText(unsigned long code) {
  wchar_t* msg = nullptr;
  // FORMAT_MESSAGE_ALLOCATE_BUFFER makes the system allocate msg, which must be released with
  // LocalFree.
  DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                           nullptr, code, 0, reinterpret_cast<LPWSTR>(&msg), 0, nullptr);
  std::string text;
  if (n && msg) text = WideToUtf8(std::wstring_view(msg, n));
  if (msg) LocalFree(msg);
  while (!text.empty() && (text.back() == '\r' || text.back() == '\n' || text.back() == ' ')) text.pop_back();
  // When the system has no text for the code, the result is just "(code) " followed by an empty
  // message.
  return Format("(%lu) %s", code, text.c_str());
}

namespace {

[[noreturn]] void ThrowFileError(const char* what, const std::string& path, DWORD code) {
  throw std::runtime_error(std::string(what) + " " + path + ": " + SystemErrorText(code));
}

struct TFile {
  HANDLE h = INVALID_HANDLE_VALUE;
  // Only a handle that was actually opened is closed, so a default TFile or one reset to
  // INVALID_HANDLE_VALUE is left alone.
  ~TFile() {
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  }
};

std::string Decode(UINT cp, std::string_view bytes) {
  if (bytes.empty()) return {};
  // The first call only measures the UTF-16 length. A result of zero or less means the bytes
  // cannot be converted, and the function then returns an empty string.
  int n = MultiByteToWideChar(cp, 0, bytes.data(), int(bytes.size()), nullptr, 0);
  if (n <= 0) return {};
  std::wstring w(size_t(n), L'\0');
  MultiByteToWideChar(cp, 0, bytes.data(), int(bytes.size()), w.data(), n);
  return WideToUtf8(w);
}

}  // namespace


bool FileExists(const std::string& path) noexcept {
  try {
    DWORD a = GetFileAttributesW(Utf8ToWide(path).c_str());
    // A directory at the path counts as not existing, and any throw from the conversion is turned
    // into false so that noexcept holds.
    return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
  } catch (...) {
    return false;
  }
}

uint64_t FileSize(const std::string& path) noexcept {
  try {
    WIN32_FILE_ATTRIBUTE_DATA d;
    if (!GetFileAttributesExW(Utf8ToWide(path).c_str(), GetFileExInfoStandard, &d)) return 0;
    // The size comes from the high and low 32-bit halves of the attribute data.
    return (uint64_t(d.nFileSizeHigh) << 32) | d.nFileSizeLow;
  } catch (...) {
    return 0;
  }
}

std::string ReadWholeFile(const std::string& path, size_t maxBytes) {
  TFile f;
  // The share flags let other processes keep writing, renaming or deleting the file while it is
  // read here.
  f.h = CreateFileW(Utf8ToWide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (f.h == INVALID_HANDLE_VALUE) ThrowFileError("无法打开", path, GetLastError());
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(f.h, &size)) ThrowFileError("无法读取", path, GetLastError());
  // The size limit is checked before any allocation, so a huge file is refused without reserving
  // memory for it.
  if (uint64_t(size.QuadPart) > maxBytes)
    throw std::runtime_error(Format("文件太大 %s: %lld 字节", path.c_str(), static_cast<long long>(size.QuadPart)));
  std::string data(size_t(size.QuadPart), '\0');
  size_t got = 0;
  while (got < data.size()) {
    DWORD n = 0;
    // Reads go in pieces of at most 1 MiB (1u << 20), and each piece fits a DWORD.
    DWORD want = DWORD(std::min<size_t>(data.size() - got, 1u << 20));
    if (!ReadFile(f.h, data.data() + got, want, &n, nullptr)) ThrowFileError("无法读取", path, GetLastError());
    if (n == 0) break;  // shorter than it said: take what is there
    got += n;
  }
  // If the file shrank while it was being read, only the bytes actually received are returned.
  data.resize(got);
  return data;
}

void WriteFileReplacing(const std::string& path, std::string_view bytes) {
  const std::string tmp = path + ".tmp";
  const std::wstring wtmp = Utf8ToWide(tmp), wpath = Utf8ToWide(path);
  {
    TFile f;
    // The temporary file is opened with share mode 0 and CREATE_ALWAYS, so any stale .tmp is
    // truncated and nothing else can open it mid-write.
    f.h = CreateFileW(wtmp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f.h == INVALID_HANDLE_VALUE) ThrowFileError("无法写入", tmp, GetLastError());
    size_t done = 0;
    while (done < bytes.size()) {
      DWORD n = 0;
      DWORD want = DWORD(std::min<size_t>(bytes.size() - done, 1u << 20));
      // A write that reports zero bytes is treated as a failure, so the loop cannot spin forever
      // without progress.
      if (!WriteFile(f.h, bytes.data() + done, want, &n, nullptr) || n == 0) {
        DWORD e = GetLastError();
        // The handle is closed before DeleteFileW and then marked invalid, so TFile's destructor
        // does not close it a second time.
        CloseHandle(f.h);
        f.h = INVALID_HANDLE_VALUE;
        DeleteFileW(wtmp.c_str());
        ThrowFileError("无法写入", tmp, e);
      }
      done += n;
    }
    FlushFileBuffers(f.h);
  }
  // The replace happens only after the flushed handle is closed at the end of the block above.
  // MOVEFILE_WRITE_THROUGH makes the call return only once the move is on disk.
  if (!MoveFileExW(wtmp.c_str(), wpath.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    DWORD e = GetLastError();
    DeleteFileW(wtmp.c_str());
    ThrowFileError("无法替换", path, e);
  }
}

void DeleteFileIfExists(const std::string& path) {
  if (DeleteFileW(Utf8ToWide(path).c_str())) return;
  DWORD e = GetLastError();
  // A missing file or a missing folder counts as already deleted.
  if (e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND) return;
  ThrowFileError("无法删除", path, e);
}

std::string RenameAside(const std::string& path) {
  SYSTEMTIME st;
  GetLocalTime(&st);
  const std::string base = path + Format(".bad-%04u%02u%02u-%02u%02u%02u", st.wYear, st.wMonth, st.wDay, st.wHour,
                                         st.wMinute, st.wSecond);
  // The plain name is tried first, then "-1" through "-99". Only a collision with an existing name
  // moves on to the next candidate, and any other error throws at once.
  for (int n = 0; n < 100; ++n) {
    std::string target = n ? base + "-" + std::to_string(n) : base;
    if (MoveFileExW(Utf8ToWide(path).c_str(), Utf8ToWide(target).c_str(), MOVEFILE_WRITE_THROUGH)) return target;
    DWORD e = GetLastError();
    if (e != ERROR_ALREADY_EXISTS && e != ERROR_FILE_EXISTS) ThrowFileError("无法改名", path, e);
  }
  throw std::runtime_error("无法改名 " + path + ": 同名文件太多");
}

std::string BacklogTextToUtf8(std::string_view bytes) {
  const std::string enc = XmlEncodingOf(bytes);
  if (enc == "utf-16le" || enc == "utf-16be") {
    std::wstring w;
    // The loop starts at byte 2 to skip the two-byte byte order mark. An odd trailing byte is
    // dropped, and surrogate pairs pass through as two 16-bit units.
    for (size_t i = 2; i + 1 < bytes.size(); i += 2) {
      unsigned lo = static_cast<unsigned char>(bytes[i]), hi = static_cast<unsigned char>(bytes[i + 1]);
      w += wchar_t(enc == "utf-16le" ? (hi << 8 | lo) : (lo << 8 | hi));
    }
    return WideToUtf8(w);
  }
  // These names map to code page 936, and gb18030 maps to 54936. Any other name, utf-8 included,
  // returns the bytes unchanged.
  if (enc == "gbk" || enc == "gb2312" || enc == "x-gbk" || enc == "cp936") return Decode(936, bytes);
  if (enc == "gb18030") return Decode(54936, bytes);
  return std::string(bytes);
}

std::string JoinPath(const std::string& folder, std::string_view name) {
  if (folder.empty()) return std::string(name);
  char last = folder.back();
  // A separator is added only when the folder does not already end in one: "C:\\data" and "a.xml"
  // give "C:\\data\\a.xml", while "dir/" and "a.xml" give "dir/a.xml".
  return folder + (last == '\\' || last == '/' ? "" : "\\") + std::string(name);
}

}  // namespace lark::cloud
