// The backlog files on disk, and the regional date-time text they hold.
//
// Contract
// - Paths are UTF-8 (wide file API underneath). Functions that can fail
//   throw std::runtime_error with a message that names the file and the
//   system's reason; the rest never throw.
// - The call log backlog's times are regional date-time text
//   (common/win/regional_date.h), as earlier installations wrote them.
// - WriteFileReplacing writes a temporary file beside the target, flushes
//   it and moves it over the target in one step, so a crash leaves either
//   the old or the new file, never half of one.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/core/txtlog.h"
#include "common/win/regional_date.h"

namespace lark::cloud {

using lark::ParseRegionalDate;
using lark::RegionalDateText;

bool FileExists(const std::string& path) noexcept;  // a file, not a folder
// Size in bytes; 0 when the file cannot be looked at.
uint64_t FileSize(const std::string& path) noexcept;
std::string ReadWholeFile(const std::string& path, size_t maxBytes);
void WriteFileReplacing(const std::string& path, std::string_view bytes);
// Deleting a file that is not there succeeds.
void DeleteFileIfExists(const std::string& path);
// Moves the file to "<path>.bad-yyyymmdd-hhnnss[-n]" and returns that name.
std::string RenameAside(const std::string& path);

// A backlog file's bytes as UTF-8: by byte order mark or XML declaration
// (UTF-16, GBK/GB2312/GB18030), UTF-8 otherwise.
std::string BacklogTextToUtf8(std::string_view bytes);

// folder + name, with one separator between.
std::string JoinPath(const std::string& folder, std::string_view name);

// The system's message for a Win32 error code, UTF-8.
std::string SystemErrorText(unsigned long code);

}  // namespace lark::cloud
