// Native figures of the pure modules: number classification on a rule set
// of 400 area codes, and the text log's cost per line. Prints nothing but
// Google Benchmark's own report; the rows of the bench table go to the file
// named by --rows=<path> as "figure<TAB>value<TAB>unit<TAB>goal<TAB>verdict".
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>

#include "bench/core/rulegen.h"
#include "common/core/txtlog.h"
#include "dialrules/core/dialrule_loader.h"
#include "dialrules/core/telrule.h"

namespace {

using namespace lark;

const dial::TTelRule& Rules() {
  static const dial::TTelRule rules = [] {
    dial::TTelRule r;
    dial::LoadDialRules(bench::BenchRuleTree(), r);
    return r;
  }();
  return rules;
}

const dial::TLocalInfo kLocal{"0755", "广东", "深圳", 8};

// As the control does it for a caller number: a fresh record for the call,
// the local area as the starting point, then the one-shot classification.
void BM_ClassifyReceived(benchmark::State& state) {
  const dial::TTelRule& r = Rules();
  const auto numbers = bench::ReceivedNumbers();
  dial::TTelAttr attr;
  size_t i = 0;
  for (auto _ : state) {
    std::string number = numbers[i++ % numbers.size()];
    dial::TTelRule::ResetTelAttr(attr, kLocal);
    attr.Kind = dial::tkFixed;
    r.ClassifyCallerNumber(number, attr);
    benchmark::DoNotOptimize(attr.Kind);
    benchmark::DoNotOptimize(number.data());
  }
  state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_ClassifyReceived);

// A dialled number as the agent keys it: the whole string so far after
// every key, until the rules call it complete.
void BM_ClassifyDialled(benchmark::State& state) {
  const dial::TTelRule& r = Rules();
  const auto numbers = bench::DialledNumbers();
  dial::TTelAttr attr;
  size_t i = 0;
  for (auto _ : state) {
    const std::string& number = numbers[i++ % numbers.size()];
    dial::TTelRule::ResetTelAttr(attr, kLocal);
    for (size_t n = 1; n <= number.size() && attr.Stage != dial::tsComplete; ++n)
      r.FeedDialledNumber(std::string_view(number).substr(0, n), attr);
    benchmark::DoNotOptimize(attr.Stage);
  }
  state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_ClassifyDialled);

// The rule set built from a parsed document (the part after the XML
// reader), so that loading cost here is the loader's own.
void BM_LoadRules(benchmark::State& state) {
  const dial::XmlElement root = bench::BenchRuleTree();
  for (auto _ : state) {
    dial::TTelRule r;
    dial::LoadDialRules(root, r);
    benchmark::DoNotOptimize(r.AreaCodes.data());
  }
  state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_LoadRules);

struct SystemClock : IClock {
  LocalTime Now() override {
    const auto now = std::chrono::system_clock::now();
    const std::time_t t = std::chrono::system_clock::to_time_t(now);
    std::tm tm{};
    localtime_r(&t, &tm);
    const int ms = int(std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000);
    return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, ms};
  }
};

void BM_TextLogLine(benchmark::State& state) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("larkbench_log_" + std::to_string(std::random_device{}()));
  fs::create_directories(dir);
  {
    SystemClock clock;
    TTxtLog log(dir.u8string(), clock);
    log.LogName = "Larkdial";
    log.LogDir = "LarkdialLog";
    const std::string line = "FireEvt 2 3 13912345678 and some more words of a usual log line";
    for (auto _ : state) log.WriteLine(line);
    state.SetItemsProcessed(int64_t(state.iterations()));
  }
  std::error_code ec;
  fs::remove_all(dir, ec);
}
BENCHMARK(BM_TextLogLine);

// Keeps the rate of each benchmark while the console report goes on.
class Collector : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> rates;
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& run : runs) {
      auto it = run.counters.find("items_per_second");
      if (it != run.counters.end()) rates[run.benchmark_name()] = it->second.value;
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

std::string Fixed(double v, int decimals) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
  return buf;
}

}  // namespace

int main(int argc, char** argv) {
  std::string rowsPath;
  std::vector<char*> args;
  for (int i = 0; i < argc; ++i) {
    std::string a = argv[i];
    if (a.rfind("--rows=", 0) == 0) rowsPath = a.substr(7);
    else args.push_back(argv[i]);
  }
  int n = int(args.size());
  benchmark::Initialize(&n, args.data());
  Collector collector;
  benchmark::RunSpecifiedBenchmarks(&collector);
  benchmark::Shutdown();

  auto rate = [&](const char* name) {
    auto it = collector.rates.find(name);
    return it == collector.rates.end() ? 0.0 : it->second;
  };
  const double received = rate("BM_ClassifyReceived"), dialled = rate("BM_ClassifyDialled");
  const double load = rate("BM_LoadRules"), logLine = rate("BM_TextLogLine");
  auto verdict = [](bool ok) { return ok ? "pass" : "FAIL"; };
  std::string rows;
  rows += "Classification, received numbers (native, 400 area codes)\t" + Fixed(received / 1e6, 2) +
          "\tM numbers/s\t>= 2\t" + verdict(received >= 2e6) + "\n";
  rows += "Classification, dialled key by key (native, 400 area codes)\t" + Fixed(dialled / 1e6, 2) +
          "\tM numbers/s\t>= 2\t" + verdict(dialled >= 2e6) + "\n";
  rows += "Rule tables from a parsed file (native, 400 area codes)\t" +
          Fixed(load > 0 ? 1e3 / load : 0, 3) + "\tms\t-\tinfo\n";
  rows += "Text log line (native)\t" + Fixed(logLine > 0 ? 1e6 / logLine : 0, 2) + "\tus\t-\tinfo\n";
  if (rowsPath.empty()) {
    std::fputs(rows.c_str(), stdout);
  } else {
    std::ofstream out(rowsPath, std::ios::binary | std::ios::trunc);
    out << rows;
    if (!out) return 2;
  }
  return received > 0 && dialled > 0 ? 0 : 1;
}
