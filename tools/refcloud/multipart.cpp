/*
 * Splits a multipart/form-data body whose delimiter is the body's own first line. parseMultipart
 * walks the body one part at a time. Each part has a header block up to the blank line and content
 * up to the next CRLF plus delimiter, followed by "--" to finish or CRLF to go on.
 * dispositionValue reads the field name and filename, and boundaryParameter only checks an
 * announced boundary against the first line. Part contents are views into the caller's body.
 */
#include "tools/refcloud/multipart.h"

#include "tools/refcloud/textcode.h"

namespace refcloud {
namespace {

constexpr std::string_view kCrlf = "\r\n";

// Value of `key="..."` inside a Content-Disposition line. The closing quote
// is the next quote character: GBK never uses '"' as a trail byte, and
// Windows paths cannot contain one.
bool dispositionValue(std::string_view line, std::string_view key, std::string& out) {
  size_t pos = 0;
  while ((pos = line.find(key, pos)) != std::string_view::npos) {
    // The check before the key keeps "name" from matching inside "filename": in form-data;
    // filename="a"; name="f" the first hit is preceded by 'e' and skipped, and the second,
    // preceded by a space, gives f.
    const bool atWordStart = pos == 0 || line[pos - 1] == ' ' || line[pos - 1] == ';';
    const size_t valueStart = pos + key.size();
    if (atWordStart && line.substr(valueStart, 2) == "=\"") {
      const size_t close = line.find('"', valueStart + 2);
      if (close == std::string_view::npos) return false;
      out = std::string(line.substr(valueStart + 2, close - valueStart - 2));
      return true;
    }
    pos = valueStart;
  }
  return false;
}

std::string boundaryParameter(std::string_view contentType) {
  const std::string lower = toLowerAscii(contentType);
  const size_t pos = lower.find("boundary=");
  if (pos == std::string::npos) return {};
  // Offsets found in the lower-cased copy are reused on the original, which works because ASCII
  // lowering keeps the length; 9 is the length of "boundary=". For multipart/form-data;
  // Boundary="abc" with a trailing space the result is abc.
  std::string_view value = contentType.substr(pos + 9);
  const size_t end = value.find(';');
  if (end != std::string_view::npos) value = value.substr(0, end);
  while (!value.empty() && value.back() == ' ') value.remove_suffix(1);
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
    value = value.substr(1, value.size() - 2);
  return std::string(value);
}

}  // namespace

MultipartResult parseMultipart(std::string_view body, std::string_view contentType) {
  MultipartResult r;
  const size_t firstEnd = body.find(kCrlf);
  if (firstEnd == std::string_view::npos) {
    r.error = "body has no delimiter line";
    return r;
  }
  r.delimiter = std::string(body.substr(0, firstEnd));
  if (r.delimiter.size() < 3 || !startsWith(r.delimiter, "--")) {
    r.error = "first line is not a multipart delimiter";
    return r;
  }
  const std::string announced = boundaryParameter(contentType);
  // A missing boundary parameter is accepted; only a present one must agree, e.g. boundary=abc
  // requires the first line --abc.
  if (!announced.empty() && "--" + announced != r.delimiter) {
    r.error = "boundary parameter does not match the body's first line";
    return r;
  }

  // Content ends only at CRLF followed by the whole delimiter, so "\r\n--" or a shorter run of
  // dashes inside a file stays content, and the CRLF before a delimiter never belongs to the
  // content.
  const std::string separator = std::string(kCrlf) + r.delimiter;
  size_t pos = firstEnd + kCrlf.size();
  for (;;) {
    const size_t headersEnd = body.find("\r\n\r\n", pos);
    // A part without headers starts directly with the blank line.
    const bool noHeaders = body.substr(pos, 2) == kCrlf;
    size_t contentStart;
    std::string_view headers;
    // A part that begins with the blank line gets empty headers and is then refused below for
    // lacking Content-Disposition.
    if (noHeaders) {
      contentStart = pos + 2;
    } else if (headersEnd == std::string_view::npos) {
      r.error = "part headers are not terminated";
      return r;
    } else {
      headers = body.substr(pos, headersEnd - pos);
      contentStart = headersEnd + 4;
    }
    const size_t contentEnd = body.find(separator, contentStart);
    if (contentEnd == std::string_view::npos) {
      r.error = "part is not terminated by the delimiter";
      return r;
    }

    MultipartPart part;
    part.content = body.substr(contentStart, contentEnd - contentStart);
    bool hasDisposition = false;
    size_t lineStart = 0;
    while (lineStart <= headers.size() && !headers.empty()) {
      size_t lineEnd = headers.find(kCrlf, lineStart);
      if (lineEnd == std::string_view::npos) lineEnd = headers.size();
      const std::string_view line = headers.substr(lineStart, lineEnd - lineStart);
      const size_t colon = line.find(':');
      if (colon != std::string_view::npos) {
        const std::string field = toLowerAscii(line.substr(0, colon));
        std::string_view value = line.substr(colon + 1);
        while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
        if (field == "content-disposition") {
          hasDisposition = true;
          // A disposition without a quoted name fails the whole body, also when the name's closing
          // quote is missing.
          if (!dispositionValue(value, "name", part.name)) {
            r.error = "part has no field name";
            return r;
          }
          part.hasFilename = dispositionValue(value, "filename", part.filename);
        } else if (field == "content-type") {
          part.contentType = std::string(value);
        }
      }
      lineStart = lineEnd + kCrlf.size();
    }
    if (!hasDisposition) {
      r.error = "part has no Content-Disposition";
      return r;
    }
    r.parts.push_back(std::move(part));

    pos = contentEnd + separator.size();
    // pos may equal body.size() here; substr then gives an empty view, which matches neither "--"
    // nor CRLF, so a body ending right after a delimiter is refused.
    if (body.substr(pos, 2) == "--") {
      r.ok = true;  // closing delimiter; an epilogue after it is ignored
      return r;
    }
    if (body.substr(pos, 2) != kCrlf) {
      r.error = "delimiter is followed by neither CRLF nor \"--\"";
      return r;
    }
    pos += 2;
  }
}

}  // namespace refcloud
