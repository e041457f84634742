/*
 * Checks each builder in request.h against exact expected text: the request key, percent-encoding,
 * the query order for each request code, the password digest, the call log's parameters, the
 * recording upload's address and body, and CharsetOf. Cases with Chinese text pass FakeGbk as the
 * TWireEncoder, so the expected URLs hold fixed escaped bytes and the tests need no Windows code
 * page.
 */
#include "cloud/core/request.h"

#include <gtest/gtest.h>

#include <map>

namespace {

using namespace lark::cloud;

// The GBK bytes of the few Chinese characters the cases use; everything
// else passes unchanged, as ASCII does through the real code page.
std::string FakeGbk(std::string_view utf8) {
  // Built once on first call; the keys are UTF-8 sequences and the values the bytes the cases
  // expect on the wire.
  static const std::map<std::string, std::string> table = {
      {"张", "\xD5\xC5"}, {"三", "\xC8\xFD"}, {"广", "\xB9\xE3"}, {"州", "\xD6\xDD"}};
  std::string out;
  for (size_t i = 0; i < utf8.size();) {
    // A lead byte of 0xE0 or above is taken as a three-byte UTF-8 sequence, which all four table
    // characters are; any other byte is stepped singly, so ASCII is copied through unchanged.
    size_t len = (static_cast<unsigned char>(utf8[i]) >= 0xE0) ? 3 : 1;
    std::string ch(utf8.substr(i, len));
    auto it = table.find(ch);
    // A sequence not in the table is copied as it stands.
    out += it == table.end() ? ch : it->second;
    i += len;
  }
  return out;
}

TEST(RequestKey, IsUpperHexMd5OfTheUnescapedLeadingPair) {
  // The same digest appears again as the KEY of the BuildLoginUrl case below, whose leading pair
  // is also M=1000 and AgentID=1234.
  EXPECT_EQ(RequestKey("M=1000&AgentID=1234"), "8193D0D655546BAA939D5128E8A47715");
  // The key covers the unescaped text even when the id needs escaping on the wire.
  std::string url = BuildApiUrl("h", 1, 1021, "EnterpriseID", "10000", {}, IdentityWire);
  // With empty params the URL ends after the id, and KEY comes before M and the id name that was
  // passed in.
  EXPECT_EQ(url, "http://h:1/api.aspx?KEY=3A961CCEE5AFE27E4EAC01C5F385FEB5&M=1021&EnterpriseID=10000");
}

TEST(PercentEncode, KeepsUnreservedAndEscapesEveryOtherByte) {
  // The three-character case is built with an explicit length so that its embedded NUL is kept; it
  // also shows that '+' and '%' are escaped like any other byte.
  struct {
    std::string in, out;
  } cases[] = {
      {"AZaz09-_.~", "AZaz09-_.~"},
      {"a b&c=d", "a%20b%26c%3Dd"},
      {"\"{AB}\"", "%22%7BAB%7D%22"},
      {"2024-01-02 03:04:05", "2024-01-02%2003%3A04%3A05"},
      {"\xD5\xC5\xC8\xFD", "%D5%C5%C8%FD"},
      {std::string("\0+%", 3), "%00%2B%25"},
      {"", ""},
  };
  // Each input is streamed on failure so the failing case can be told apart.
  for (const auto& c : cases) EXPECT_EQ(PercentEncode(c.in), c.out) << c.in;
}

TEST(ApiUrls, ParameterOrderPerRequestCode) {
  // The digest passes through unchanged because hex digits are unreserved; appId and millisecond
  // become AppId and r after PWD.
  EXPECT_EQ(BuildLoginUrl("cloud.example", 8081, 1234, "E1DB6F0379E148A24BE84916D1457BD0", 100, 7, FakeGbk),
            "http://cloud.example:8081/api.aspx?KEY=8193D0D655546BAA939D5128E8A47715&M=1000&AgentID=1234"
            "&PWD=E1DB6F0379E148A24BE84916D1457BD0&AppId=100&r=7");
  // The quotes and braces of the Guid are escaped, while KEY is computed over the unescaped
  // leading pair.
  EXPECT_EQ(BuildCallerInfoUrl("h", 80, 1234, "13800138000", "\"{G}\"", FakeGbk),
            "http://h:80/api.aspx?KEY=" + RequestKey("M=1001&AgentID=1234") +
                "&M=1001&AgentID=1234&TeleNumber=13800138000&Guid=%22%7BG%7D%22");
  // BuildLogoutUrl takes no app id, yet AppId=100 appears; an empty Guid still yields "Guid=".
  EXPECT_EQ(BuildLogoutUrl("h", 80, 1234, 999, "", FakeGbk),
            "http://h:80/api.aspx?KEY=" + RequestKey("M=1004&AgentID=1234") +
                "&M=1004&AgentID=1234&AppId=100&r=999&Guid=");
  // The generic builder keeps the given parameters in order after the id; the UTF-8 account name
  // becomes wire bytes and then %XX.
  EXPECT_EQ(BuildApiUrl("h", 1, 2001, "EnterpriseID", "10000", {{"R", "5"}, {"UserAccount", "张三"}}, FakeGbk),
            "http://h:1/api.aspx?KEY=" + RequestKey("M=2001&EnterpriseID=10000") +
                "&M=2001&EnterpriseID=10000&R=5&UserAccount=%D5%C5%C8%FD");
}

TEST(ApiUrls, PasswordDigestIsOverTheWireBytes) {
  // The digest is taken over the encoder's output, which for ASCII is the password's own bytes.
  EXPECT_EQ(PasswordDigest("123456", FakeGbk), "E1DB6F0379E148A24BE84916D1457BD0");
  // For Chinese text the digest equals RequestKey of the GBK bytes, not of the UTF-8.
  EXPECT_EQ(PasswordDigest("张三", FakeGbk), lark::cloud::RequestKey("\xD5\xC5\xC8\xFD"));
}

TEST(CallLog, BusinessIdAndFileName) {
  struct {
    int32_t id;
    const char* busId;
  } ids[] = {{12345678, "12345"}, {123, "123"}, {1000001, "10000"}, {12345, "12345"}, {-1, "-1"}, {-1234567, "-1234"}};
  // Five characters of the decimal text are kept, so 1000001 gives "10000" and -1234567 gives
  // "-1234", with the minus sign counting as one of the five.
  for (const auto& c : ids) EXPECT_EQ(BusinessId(c.id), c.busId) << c.id;
  struct {
    const char *path, *name;
  } files[] = {{"C:\\Rec\\a.wav", "a.wav"}, {"", ""}, {"a.wav", "a.wav"}, {"D:x.wav", "x.wav"}, {"/tmp/y.wav", "y.wav"}, {"C:\\Rec\\", ""}};
  // "D:x.wav" splits at the colon, and a path ending in a separator yields an empty name.
  for (const auto& c : files) EXPECT_EQ(ExtractFileName(c.path), c.name) << c.path;
}

TEST(CallLog, FullUrlOfAnAnsweredCall) {
  lark::call::TTalkInfo i;
  i.UserID = 1000001;
  i.CallerID = "13800138000";
  i.CompanyName = "A&B=C";
  i.ClientName = "张三";
  i.Corp = "x y";
  i.Province = "广";
  i.City = "州";
  i.TalkType = 1;
  i.tmStart = {2024, 1, 2, 3, 4, 5, 678};
  i.tmEnd = {2024, 12, 31, 23, 59, 59, 0};
  i.guidVocID = "{0A1B2C3D-0000-1111-2222-333344445555}";
  i.locFile = "C:\\VocFile\\20240102\\13800138000_030405.wav";
  // AgentID keeps the full 1000001 while BusId is cut to 10000; the 678 ms of tmStart are dropped;
  // VoiceUri is only the file name of locFile; "A&B=C" arrives as A%26B%3DC, so it cannot split
  // the query.
  EXPECT_EQ(BuildCallLogUrl("127.0.0.1", 18081, i, "\"{G}\"", FakeGbk),
            "http://127.0.0.1:18081/api.aspx?KEY=E2554C0F5086364A44B6C5AB35F866AD&M=1002&AgentID=1000001"
            "&Guid=%22%7BG%7D%22&TeleNumber=13800138000&TalkType=1"
            "&StartTime=2024-01-02%2003%3A04%3A05&StopTime=2024-12-31%2023%3A59%3A59&BusId=10000"
            "&VoiceUri=13800138000_030405.wav&VocID=%7B0A1B2C3D-0000-1111-2222-333344445555%7D"
            "&CompanyName=A%26B%3DC&ClientName=%D5%C5%C8%FD&Corp=x%20y&Province=%B9%E3&City=%D6%DD");
}

TEST(CallLog, MissedCallHasNoVoiceUri) {
  lark::call::TTalkInfo i;
  i.UserID = 123;
  i.TalkType = 11;
  i.tmStart = i.tmEnd = {2024, 2, 29, 0, 0, 0, 0};
  auto p = CallLogParams(i, "");
  // ASSERT stops the test before p[k] is indexed when the count is wrong.
  ASSERT_EQ(p.size(), 13u);
  const char* names[] = {"Guid", "TeleNumber", "TalkType", "StartTime", "StopTime", "BusId", "VoiceUri",
                         "VocID", "CompanyName", "ClientName", "Corp", "Province", "City"};
  for (size_t k = 0; k < p.size(); ++k) EXPECT_EQ(p[k].name, names[k]);
  EXPECT_EQ(p[2].value, "11");
  EXPECT_EQ(p[3].value, "2024-02-29 00:00:00");
  EXPECT_EQ(p[3].value, p[4].value);
  EXPECT_EQ(p[5].value, "123");
  // With no locFile set, VoiceUri is still sent, only empty.
  EXPECT_EQ(p[6].value, "");
}

TEST(Recording, UrlAndByteExactBody) {
  // buid is BusinessId of the user id, so 12345678 becomes 12345.
  EXPECT_EQ(BuildUploadUrl("h", 8081, 12345678), "http://h:8081/UploadFiles/demo.asp?buid=12345");
  EXPECT_EQ(BuildUploadUrl("h", 8081, 123), "http://h:8081/UploadFiles/demo.asp?buid=123");
  const std::string b = "-----------------------------7cf1d6c47c";
  ASSERT_EQ(b.size(), 39u);
  // The fake file holds a NUL, CR LF and "--" to show that file bytes are copied verbatim, neither
  // scanned nor escaped.
  std::string wav("RIFF\0\r\n--", 9);
  // The body starts with the boundary as given, with no extra "--"; then come the file part's
  // header naming the wire-encoded path, a blank line, the file, CR LF, an empty text1 part, and
  // the boundary followed by "--".
  EXPECT_EQ(BuildRecordingBody("C:\\Rec\\\xD5\xC5.wav", wav),
            b + "\r\nContent-Disposition: form-data; name=\"file1\"; filename=\"C:\\Rec\\\xD5\xC5.wav\"\r\n"
                "Content-Type: application/octet-stream\r\n\r\n" +
                wav + "\r\n" + b + "\r\nContent-Disposition: form-data; name=\"text1\"\r\n\r\n\r\n" + b + "--");
  // A zero-byte file: the head directly followed by the tail.
  EXPECT_EQ(BuildRecordingBody("a", ""), RecordingBodyHead("a") + RecordingBodyTail());
  EXPECT_EQ(RecordingBodyTail().substr(RecordingBodyTail().size() - 2), "--");
}

TEST(Answer, CharsetOfContentType) {
  struct {
    const char *type, *charset;
  } cases[] = {
      {"application/json; charset=utf-8", "utf-8"},
      {"text/html;charset=GBK", "gbk"},
      {"text/html; Charset=\"GB2312\"", "gb2312"},
      {"text/plain; format=flowed; charset=gb18030 ", "gb18030"},
      {"text/html", ""},
      {"", ""},
      {"text/html; charset", ""},
  };
  // "charset" matches in any case, quotes are stripped, the value is lower-cased and trailing
  // blanks trimmed, and a parameter without "=" yields empty.
  for (const auto& c : cases) EXPECT_EQ(CharsetOf(c.type), c.charset) << c.type;
}

}  // namespace
