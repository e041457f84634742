/*
 * Checks the update answer's reader and the download planner together. Each test parses an answer
 * with ParseManifest, and the planning test then passes the manifest to PlanDownloads with a
 * lambda that looks local versions up in a map instead of on disk. Refused answers are checked
 * only for a missing manifest and for a fragment of the error text, not for its full wording.
 * IsInsideProgramDir is checked on its own, from a table of paths.
 */
#include "updating/core/manifest.h"

#include <gtest/gtest.h>

#include <map>

namespace lark::updating {
namespace {

// The extra keys State, urlRealHostIP and urlRealHostPort must not disturb parsing. The entries
// cover a path with a backslash, a three-part version, and a version without any dot, which reads
// 0.0.0.0.
const char* kAnswer = R"({"State":1000,"urlRealHostIP":"10.0.0.1","urlRealHostPort":8081,
  "urlUpgradeHost":"127.0.0.1","urlUpgradePort":18091,
  "LarkdialUpgradeInfo":[
    {"File":"Pellmark.exe","Path":"Pellmark.exe","url":"v2/Pellmark.exe","Ver":"1.0.0.2"},
    {"File":"Larkdial.ocx","Path":"Larkdial.ocx","url":"v2/Larkdial.ocx","Ver":"1.0.0.1"},
    {"File":"a.dll","Path":"plugins\\a.dll","url":"plugins/a.dll","Ver":"1.2.3"},
    {"File":"new.dll","Path":"new.dll","url":"new.dll","Ver":"0.0.0.1"},
    {"File":"zero.dll","Path":"zero.dll","url":"zero.dll","Ver":"garbage"}]})";

TEST(ParseManifest, ReadsEveryEntryInOrder) {
  auto r = ParseManifest(kAnswer);
  ASSERT_TRUE(r.manifest) << r.error;
  const TManifest& m = *r.manifest;
  EXPECT_EQ(m.upgradeHost, "127.0.0.1");
  EXPECT_EQ(m.upgradePort, 18091);
  ASSERT_EQ(m.files.size(), 5u);
  EXPECT_EQ(m.files[2].File, "a.dll");
  EXPECT_EQ(m.files[2].Path, "plugins\\a.dll");
  EXPECT_EQ(m.files[2].url, "plugins/a.dll");
  EXPECT_EQ(m.files[2].Ver, "1.2.3");
  EXPECT_EQ(DownloadUrl(m, m.files[0]), "Http://127.0.0.1:18091/Upgrade/v2/Pellmark.exe");
}

TEST(ParseManifest, EmptyListIsValid) {
  // The port arrives as the text "8080" and is still read as the number 8080. An empty file list
  // is not an error.
  auto r = ParseManifest(R"({"urlUpgradeHost":"h","urlUpgradePort":"8080","LarkdialUpgradeInfo":[]})");
  ASSERT_TRUE(r.manifest) << r.error;
  EXPECT_EQ(r.manifest->upgradePort, 8080);
  EXPECT_TRUE(r.manifest->files.empty());
}

TEST(ParseManifest, RefusesBrokenAnswersWithAReason) {
  struct Case {
    const char* answer;
    const char* mentions;
  };
  // Covers broken JSON, a JSON value that is not an object, a host that is missing, empty or not a
  // string, and ports that are 0, above 65535, not all digits or fractional. It also covers a list
  // that is missing or not an array and entries that are not objects or lack a field. Entries are
  // counted from 1 in the message: the second entry, which lacks Ver, is reported as number 2.
  const Case cases[] = {
      {"", "JSON"},
      {"{\"urlUpgradeHost\":\"h\",", "JSON"},
      {"[1,2]", "对象"},
      {"\"text\"", "对象"},
      {R"({"urlUpgradePort":80,"LarkdialUpgradeInfo":[]})", "urlUpgradeHost"},
      {R"({"urlUpgradeHost":"","urlUpgradePort":80,"LarkdialUpgradeInfo":[]})", "urlUpgradeHost"},
      {R"({"urlUpgradeHost":7,"urlUpgradePort":80,"LarkdialUpgradeInfo":[]})", "urlUpgradeHost"},
      {R"({"urlUpgradeHost":"h","LarkdialUpgradeInfo":[]})", "urlUpgradePort"},
      {R"({"urlUpgradeHost":"h","urlUpgradePort":0,"LarkdialUpgradeInfo":[]})", "urlUpgradePort"},
      {R"({"urlUpgradeHost":"h","urlUpgradePort":70000,"LarkdialUpgradeInfo":[]})", "urlUpgradePort"},
      {R"({"urlUpgradeHost":"h","urlUpgradePort":"80a","LarkdialUpgradeInfo":[]})", "urlUpgradePort"},
      {R"({"urlUpgradeHost":"h","urlUpgradePort":80.5,"LarkdialUpgradeInfo":[]})", "urlUpgradePort"},
      {R"({"urlUpgradeHost":"h","urlUpgradePort":80})", "LarkdialUpgradeInfo"},
      {R"({"urlUpgradeHost":"h","urlUpgradePort":80,"LarkdialUpgradeInfo":{}})", "LarkdialUpgradeInfo"},
      {R"({"urlUpgradeHost":"h","urlUpgradePort":80,"LarkdialUpgradeInfo":[5]})", "升级文件 1"},
      {R"({"urlUpgradeHost":"h","urlUpgradePort":80,"LarkdialUpgradeInfo":[
          {"File":"a","Path":"a","url":"a","Ver":"1.0.0.0"},{"File":"b","Path":"b","url":"b"}]})", "升级文件 2 缺少 \"Ver\""},
      {R"({"urlUpgradeHost":"h","urlUpgradePort":80,"LarkdialUpgradeInfo":[
          {"Path":"a","url":"a","Ver":"1.0.0.0"}]})", "File"},
      {R"({"urlUpgradeHost":"h","urlUpgradePort":80,"LarkdialUpgradeInfo":[
          {"File":"a","Path":"a","url":"a","Ver":1.2}]})", "Ver"},
  };
  // EXPECT rather than ASSERT, so one failing case does not hide the ones after it.
  for (const Case& c : cases) {
    auto r = ParseManifest(c.answer);
    EXPECT_FALSE(r.manifest) << c.answer;
    EXPECT_NE(r.error.find(c.mentions), std::string::npos) << c.answer << " -> " << r.error;
  }
}

TEST(PlanDownloads, FetchesOnlyWhatTheServerHasNewer) {
  auto r = ParseManifest(kAnswer);
  ASSERT_TRUE(r.manifest);
  // The keys are the program directory with each Path appended, exactly as the lambda will be
  // asked for them.
  const std::map<std::string, TVersion> local = {
      {"C:\\App\\Pellmark.exe", {1, 0, 0, 1}},    // older: fetched
      {"C:\\App\\Larkdial.ocx", {1, 0, 0, 1}},    // same: kept
      {"C:\\App\\plugins\\a.dll", {1, 2, 0, 0}},  // "1.2.3" reads 1.2.0.0: kept
      // new.dll missing: 0.0.0.0, fetched; zero.dll missing but the server's reads 0.0.0.0: kept
  };
  std::vector<std::string> asked;
  // The lambda records every path it is asked for. An unknown path gets a default TVersion, which
  // is what GetFileVersion gives for a missing file.
  int n = PlanDownloads(*r.manifest, "C:\\App\\", [&](const std::string& path) {
    asked.push_back(path);
    auto it = local.find(path);
    return it == local.end() ? TVersion{} : it->second;
  });
  EXPECT_EQ(n, 2);
  const auto& f = r.manifest->files;
  EXPECT_TRUE(f[0].NeedUpdate);
  EXPECT_FALSE(f[1].NeedUpdate);
  EXPECT_FALSE(f[2].NeedUpdate);
  EXPECT_TRUE(f[3].NeedUpdate);
  EXPECT_FALSE(f[4].NeedUpdate);
  EXPECT_EQ(f[0].serverVersion, (TVersion{1, 0, 0, 2}));
  EXPECT_EQ(f[0].localVersion, (TVersion{1, 0, 0, 1}));
  EXPECT_EQ(f[3].localVersion, TVersion{});
  // All five entries are looked up, fetched or not, in answer order. Path is appended to the
  // directory unchanged, backslash included.
  ASSERT_EQ(asked.size(), 5u);
  EXPECT_EQ(asked[2], "C:\\App\\plugins\\a.dll");
}

// A ".." counts only as a whole part, so "a..b.dll" is accepted. Both separators are allowed
// inside. A leading slash or backslash, a drive letter, an empty path and a colon after the name
// are refused.
TEST(IsInsideProgramDir, Table) {
  struct Case {
    const char* path;
    bool inside;
  };
  const Case cases[] = {
      {"Pellmark.exe", true},   {"plugins\\a.dll", true}, {"plugins/a.dll", true},
      {"a..b.dll", true},       {"..\\a.dll", false},     {"x\\..\\..\\a.dll", false},
      {"x/../a.dll", false},    {"\\Windows\\a.dll", false}, {"/etc/a", false},
      {"C:\\Windows\\a.dll", false}, {"a.dll:stream", false},  {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsInsideProgramDir(c.path), c.inside) << c.path;
}

}  // namespace
}  // namespace lark::updating
