// Multipart form bodies of the recording upload. The control announces
// "multipart/form-data" without a boundary parameter, so the delimiter is
// the body's first line; a boundary parameter, when a client sends one,
// must agree with that line.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace refcloud {

struct MultipartPart {
  std::string name;             // form field name (bytes as sent)
  bool hasFilename = false;
  std::string filename;         // bytes as sent (GBK path from the control)
  std::string contentType;
  std::string_view content;     // view into the parsed body
};

struct MultipartResult {
  bool ok = false;
  std::string error;            // why the body was refused
  std::string delimiter;        // the first line, e.g. "-----...7cf1d6c47c"
  std::vector<MultipartPart> parts;
};

// `body` must outlive the result (parts view into it).
MultipartResult parseMultipart(std::string_view body, std::string_view contentType);

}  // namespace refcloud
