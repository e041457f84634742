// refcloud: the reference cloud service on one machine.
//   refcloud --data DIR [--port 8081] [--host 127.0.0.1] [--upgrade DIR] [--log FILE]
#include "tools/refcloud/service.h"

#include <pthread.h>
#include <signal.h>

#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

namespace {

void usage() {
  std::cerr << "usage: refcloud --data DIR [--port PORT] [--host HOST] [--upgrade DIR] "
               "[--log FILE]\n";
}

}  // namespace

int main(int argc, char** argv) {
  refcloud::Options opt;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Consumes the next argument as this option's value; a missing value exits with status 2.
    const auto value = [&]() -> const char* {
      if (i + 1 >= argc) {
        std::cerr << "refcloud: " << arg << " needs a value\n";
        std::exit(2);
      }
      return argv[++i];
    };
    if (arg == "--data") {
      opt.dataDir = value();
    } else if (arg == "--port") {
      char* end = nullptr;
      const char* v = value();
      const long p = std::strtol(v, &end, 10);
      // Rejects an empty value, trailing characters ("80x" leaves end at 'x'), and numbers outside
      // 0 to 65535.
      if (*v == '\0' || *end != '\0' || p < 0 || p > 65535) {
        std::cerr << "refcloud: bad port " << v << '\n';
        return 2;
      }
      opt.port = static_cast<int>(p);
    } else if (arg == "--host") {
      opt.host = value();
    } else if (arg == "--upgrade") {
      opt.upgradeDir = value();
    } else if (arg == "--log") {
      opt.logFile = value();
    } else if (arg == "--help" || arg == "-h") {
      usage();
      return 0;
    } else {
      std::cerr << "refcloud: unknown argument " << arg << '\n';
      usage();
      return 2;
    }
  }
  // The data directory is the only required option.
  if (opt.dataDir.empty()) {
    usage();
    return 2;
  }

  // Termination signals are taken by sigwait below, not by whichever
  // server thread happens to run; block them before any thread starts.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGHUP);
  // Threads started later inherit this mask, so none of them receives these signals and sigwait
  // gets them all.
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  refcloud::RefCloud cloud(opt);
  std::string error;
  if (!cloud.start(&error)) {
    std::cerr << "refcloud: " << error << '\n';
    return 1;
  }
  // The port is taken from the running cloud, not from the options.
  std::cout << "refcloud listening on http://" << opt.host << ":" << cloud.port()
            << " data " << opt.dataDir.string() << std::endl;
  int sig = 0;
  // Blocks the main thread until one of the three signals arrives, then stops the service and
  // exits with 0.
  sigwait(&stopSignals, &sig);
  std::cout << "refcloud stopping (signal " << sig << ")" << std::endl;
  cloud.stop();
  return 0;
}
