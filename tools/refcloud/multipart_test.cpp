/*
 * Tests parseMultipart on bodies built the way the recording upload sends them: content that
 * imitates delimiters, an empty file, an announced boundary with and without quotes, and a list of
 * malformed bodies that must each be refused with an error text.
 */
#include "tools/refcloud/multipart.h"

#include <gtest/gtest.h>

namespace refcloud {
namespace {

const std::string kDelim = "-----------------------------7cf1d6c47c";

// The recording upload body exactly as the control builds it.
std::string controlBody(const std::string& path, const std::string& wav) {
  // The second part's value is empty: the blank line ending its headers is followed directly by
  // CRLF and the delimiter, and the body ends with the closing delimiter and no epilogue.
  return kDelim + "\r\n" +
         "Content-Disposition: form-data; name=\"file1\"; filename=\"" + path + "\"\r\n" +
         "Content-Type: application/octet-stream\r\n" + "\r\n" + wav + "\r\n" + kDelim + "\r\n" +
         "Content-Disposition: form-data; name=\"text1\"\r\n" + "\r\n\r\n" + kDelim + "--";
}

TEST(Multipart, ControlBodyWithoutBoundaryParameter) {
  // WAV bytes that look like line ends and a shorter delimiter.
  const std::string wav = std::string("RIFF\r\n--\0\xFF", 10) + "\r\n-----------------------------";
  // The length 10 keeps the NUL byte; the trailing dashes are a prefix of the delimiter but are
  // followed by CRLF instead of its rest, so they stay content.
  const std::string body = controlBody("C:\\Rec\\a.wav", wav);
  const auto r = parseMultipart(body, "multipart/form-data");
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.delimiter, kDelim);
  ASSERT_EQ(r.parts.size(), 2u);
  EXPECT_EQ(r.parts[0].name, "file1");
  EXPECT_TRUE(r.parts[0].hasFilename);
  EXPECT_EQ(r.parts[0].filename, "C:\\Rec\\a.wav");
  EXPECT_EQ(r.parts[0].contentType, "application/octet-stream");
  EXPECT_EQ(r.parts[0].content, wav);
  EXPECT_EQ(r.parts[1].name, "text1");
  EXPECT_FALSE(r.parts[1].hasFilename);
  EXPECT_EQ(r.parts[1].content, "");
}

TEST(Multipart, ZeroByteFile) {
  const std::string body = controlBody("C:\\Rec\\empty.wav", "");
  const auto r = parseMultipart(body, "multipart/form-data");
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.parts[0].content.size(), 0u);
}

TEST(Multipart, BoundaryParameterMustMatchFirstLine) {
  const std::string body = controlBody("a.wav", "x");
  // boundary= carries the delimiter without its two leading dashes.
  EXPECT_TRUE(parseMultipart(body, "multipart/form-data; boundary=" + kDelim.substr(2)).ok);
  EXPECT_TRUE(
      parseMultipart(body, "multipart/form-data; boundary=\"" + kDelim.substr(2) + "\"").ok);
  const auto r = parseMultipart(body, "multipart/form-data; boundary=other");
  EXPECT_FALSE(r.ok);
  EXPECT_FALSE(r.error.empty());
}

TEST(Multipart, MalformedBodiesAreRefused) {
  const std::string good = controlBody("a.wav", "data");
  const std::string cases[] = {
      "",
      "no line end at all",
      "not-a-delimiter\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\nx\r\nnot-a-delimiter--",
      "--\r\n",
      kDelim + "\r\nContent-Disposition: form-data; name=\"file1\"",  // headers never end
      kDelim + "\r\nContent-Disposition: form-data; name=\"file1\"\r\n\r\ndata",  // no delimiter
      kDelim + "\r\nContent-Type: text/plain\r\n\r\nx\r\n" + kDelim + "--",  // no disposition
      kDelim + "\r\nContent-Disposition: form-data\r\n\r\nx\r\n" + kDelim + "--",  // no name
      kDelim + "\r\nContent-Disposition: form-data; name=\"a\r\n\r\nx\r\n" + kDelim + "--",
      kDelim + "\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\nx\r\n" + kDelim + "XX",
      good.substr(0, good.size() - 2),  // closing "--" missing
  };
  // Each case fails a different check: no CRLF, a first line not starting with "--", a too-short
  // delimiter, unterminated headers, no final delimiter, no disposition, no name, an unclosed name
  // quote, other bytes after a delimiter, and a missing closing "--".
  for (const auto& body : cases) {
    const auto r = parseMultipart(body, "multipart/form-data");
    EXPECT_FALSE(r.ok) << body;
    EXPECT_FALSE(r.error.empty()) << body;
  }
}

}  // namespace
}  // namespace refcloud
