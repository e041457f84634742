#include "core/update.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

namespace lark::desktop {
namespace {

using updating::TVersion;

// The installation: path -> version; anything else is missing (0.0.0.0).
struct FakeInstall {
  std::map<std::string, TVersion> files;
  std::vector<std::string> asked;
  FileVersionFn fn() {
    return [this](const std::string& path) {
      asked.push_back(path);
      const auto it = files.find(path);
      return it == files.end() ? TVersion{} : it->second;
    };
  }
};

const std::string kDir = "C:\\Lark\\";

std::string Answer(const std::string& list, const std::string& state = "1000") {
  return R"({"State":)" + state + R"(,"urlRealHostIP":"10.1.2.3","urlRealHostPort":8090,)"
         R"("urlUpgradeHost":"10.1.2.4","urlUpgradePort":80,"LarkdialUpgradeInfo":[)" + list + "]}";
}

std::string Entry(const std::string& path, const std::string& ver) {
  return R"({"File":"x","Path":")" + path + R"(","url":"x","Ver":")" + ver + R"("})";
}

TEST(HasNewerFile, ComparesEachFileInOrderAndStopsAtTheFirstNewer) {
  struct Case {
    const char* name;
    std::string list;
    bool newer;
    size_t asked;
  } cases[] = {
      {"all equal", Entry("Pellmark.exe", "1.2.0.0") + "," + Entry("Larkdial.ocx", "3.0.1.7"), false, 2},
      {"older on the server", Entry("Pellmark.exe", "1.1.9.9"), false, 1},
      {"second newer", Entry("Pellmark.exe", "1.2.0.0") + "," + Entry("Larkdial.ocx", "3.0.1.8"), true, 2},
      {"first newer stops", Entry("Pellmark.exe", "1.2.0.1") + "," + Entry("Larkdial.ocx", "9.0.0.0"), true, 1},
      {"missing file, version above zero", Entry("skin\\\\new.skn", "0.0.0.1"), true, 1},
      {"missing file, version zero", Entry("skin\\\\new.skn", "0.0.0.0"), false, 1},
      {"three parts read as 1.2.0.0", Entry("Pellmark.exe", "1.2.3"), false, 1},
      {"empty list", "", false, 0},
  };
  for (const Case& c : cases) {
    FakeInstall inst;
    inst.files[kDir + "Pellmark.exe"] = {1, 2, 0, 0};
    inst.files[kDir + "Larkdial.ocx"] = {3, 0, 1, 7};
    const TNewerFile r = HasNewerFile(Answer(c.list), kDir, inst.fn());
    EXPECT_EQ(r.newer, c.newer) << c.name;
    EXPECT_EQ(r.error, "") << c.name;
    EXPECT_EQ(inst.asked.size(), c.asked) << c.name;
  }
  FakeInstall inst;
  HasNewerFile(Answer(Entry("skin\\\\new.skn", "1.0.0.0")), kDir, inst.fn());
  ASSERT_EQ(inst.asked.size(), 1u);
  EXPECT_EQ(inst.asked[0], "C:\\Lark\\skin\\new.skn") << "program directory followed by Path";
}

TEST(HasNewerFile, AnIncompleteListIsReportedAndComparesNothing) {
  const char* answers[] = {
      R"({"State":1000})",
      R"({"State":1000,"LarkdialUpgradeInfo":{}})",
      R"({"State":1000,"LarkdialUpgradeInfo":[{"Path":"a.exe","Ver":"9.0.0.0"},{"Path":"b.exe"}]})",
      R"({"State":1000,"LarkdialUpgradeInfo":[{"Ver":"9.0.0.0"}]})",
      R"({"State":1000,"LarkdialUpgradeInfo":[{"Path":"a.exe","Ver":9}]})",
      R"({"State":1000,"LarkdialUpgradeInfo":[7]})",
      "not json",
  };
  for (const char* a : answers) {
    FakeInstall inst;
    const TNewerFile r = HasNewerFile(a, kDir, inst.fn());
    EXPECT_FALSE(r.newer) << a;
    EXPECT_NE(r.error, "") << a;
    EXPECT_TRUE(inst.asked.empty()) << a;
  }
}

TEST(HandOverCommandLine, QuotedPathAndEscapedAnswerEndingInABlank) {
  EXPECT_EQ(HandOverCommandLine("C:\\Program Files\\Lark\\Pellmark.exe", R"({"State":1000,"a":"b c"})"),
            "\"C:\\Program Files\\Lark\\Pellmark.exe\" \"{\x05State\x05:1000,\x05"
            "a\x05:\x05"
            "b c\x05}\" ");
  const std::string line = HandOverCommandLine("C:\\L\\Pellmark.exe", Answer(Entry("a\\\\b.exe", "1.0.0.0")));
  // Only the four quotes that delimit the two arguments remain.
  EXPECT_EQ(std::count(line.begin(), line.end(), '"'), 4);
  const auto args = updating::SplitCommandLine("LDUpgrade.exe " + line);
  ASSERT_EQ(args.size(), 3u);
  EXPECT_EQ(args[1], "C:\\L\\Pellmark.exe");
  EXPECT_EQ(updating::UnescapeQuotes(args[2]), Answer(Entry("a\\\\b.exe", "1.0.0.0")));
  EXPECT_EQ(HandOverCommandLine("P.exe", ""), "\"P.exe\" \"\" ");
}

TEST(DecideUpdate, StatesAndTheServerOfTheAnswer) {
  FakeInstall inst;
  inst.files[kDir + "Pellmark.exe"] = {1, 2, 0, 0};

  TUpdateOutcome o = DecideUpdate("", kDir, inst.fn());
  EXPECT_EQ(o.action, TUpdateOutcome::ShowSystemError);
  EXPECT_EQ(o.errorText, "系统错误(5002)");

  o = DecideUpdate(Answer(Entry("Pellmark.exe", "1.2.0.0")), kDir, inst.fn());
  EXPECT_EQ(o.action, TUpdateOutcome::GoOn);
  EXPECT_TRUE(o.hasServer);
  EXPECT_EQ(o.host, "10.1.2.3");
  EXPECT_EQ(o.port, 8090);
  EXPECT_EQ(o.stateError, "");

  o = DecideUpdate(Answer(Entry("Pellmark.exe", "1.3.0.0")), kDir, inst.fn());
  EXPECT_EQ(o.action, TUpdateOutcome::HandOver);
  EXPECT_EQ(o.host, "10.1.2.3");

  o = DecideUpdate(Answer(Entry("Pellmark.exe", "1.3.0.0"), "4001"), kDir, inst.fn());
  EXPECT_EQ(o.action, TUpdateOutcome::CloseWithError);
  EXPECT_EQ(o.errorText, "错误(4001)");
  EXPECT_EQ(o.stateError, "");

  o = DecideUpdate(Answer("", "\"1000\""), kDir, inst.fn());
  EXPECT_EQ(o.action, TUpdateOutcome::GoOn) << "a quoted state is read as well";

  // An unreadable state: its error first, then handled as state 0.
  for (const char* bad : {R"({"State":"x"})", R"({"a":1})", "<html>busy</html>", R"({"State":1.5})"}) {
    o = DecideUpdate(bad, kDir, inst.fn());
    EXPECT_EQ(o.action, TUpdateOutcome::CloseWithError) << bad;
    EXPECT_EQ(o.errorText, "错误(0)") << bad;
    EXPECT_NE(o.stateError, "") << bad;
  }

  // A good state without a usable list or server: no hand-over, the
  // configured server stays, and both are reported.
  o = DecideUpdate(R"({"State":1000,"urlRealHostIP":"","urlRealHostPort":"x"})", kDir, inst.fn());
  EXPECT_EQ(o.action, TUpdateOutcome::GoOn);
  EXPECT_FALSE(o.hasServer);
  EXPECT_NE(o.listError, "");
}

}  // namespace
}  // namespace lark::desktop
