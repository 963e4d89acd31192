// veltor-cli's mine: the window's mining run with the Digword settings of Config.ini, printing the
// list as it grows.

#include "mining/mining_cli.h"

#include "mining/keyword_miner.h"
#include "mining/mining_files.h"
#include "platform/charset.h"
#include "platform/http_client.h"

#include <pthread.h>

#include <csignal>
#include <ctime>
#include <optional>
#include <string>

namespace veltor {
namespace {

constexpr const char* kMineHelp =
    "Grows a list of related search phrases from KEYWORD breadth first, asking the ticked\n"
    "suggestion sources about every line of the list in turn.\n"
    "Prints the list as it grows: line 0 (KEYWORD) first, then one phrase per line as it is\n"
    "found (JSON: {\"phrase\":…}).\n"
    "The sources, the three filters (result must contain the keyword, must contain the\n"
    "supplement word, drop duplicates) and the speed are the Digword settings of Config.ini\n"
    "where no option is given. The list is written to the Keywords folder of the data folder\n"
    "in chunks of 500 lines, as the window writes it: KEYWORD[+WORD]-yymmdd-N.txt, N counting\n"
    "100 000 lines a file. Without duplicate removal the run ends only with --limit or an\n"
    "interrupt (Ctrl-C or TERM), which writes the lines found so far before the program ends\n"
    "with status 128 + the signal's number.\n"
    "At the end, standard error holds one line per lookup whose requests gave anything but\n"
    "phrases, with how often each outcome came: \"百度搜索框提示：页面结构已变化 12 次，\n"
    "请求失败：连接超时 1 次（有数据 3 次）\" (没有结果: the service said it had none).\n"
    "Exit 1 when the speed is empty, a result file could not be written or no request of\n"
    "the run gave a value.\n";

// "bd,gg,…" as source switches; nullopt when a code is unknown.
std::optional<MiningSources> parseSources(const std::string& text) {
  MiningSources sources{};
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t comma = std::min(text.find(',', start), text.size());
    const std::string code = asciiLower(text.substr(start, comma - start));
    if (!code.empty()) {
      bool known = false;
      for (MiningSource source : kMiningSourceOrder) {
        if (miningSourceCode(source) == code) {
          sources[static_cast<std::size_t>(source)] = true;
          known = true;
        }
      }
      if (!known) return std::nullopt;
    }
    start = comma + 1;
  }
  return sources;
}

// Ctrl-C and TERM while a run goes on: held back from every thread (the workers inherit the mask
// of the thread that starts them) and taken by the waiting thread, which then ends the run the way
// closing the window does, so the lines found since the last chunk are written before the program
// ends.
class InterruptWatch final {
 public:
  InterruptWatch() {
    sigemptyset(&m_signals);
    sigaddset(&m_signals, SIGINT);
    sigaddset(&m_signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &m_signals, &m_previous);
  }
  ~InterruptWatch() { pthread_sigmask(SIG_SETMASK, &m_previous, nullptr); }
  InterruptWatch(const InterruptWatch&) = delete;
  InterruptWatch& operator=(const InterruptWatch&) = delete;

  // The signal that came within TIMEOUTMS, or 0.
  int wait(int timeoutMs) {
    timespec timeout{timeoutMs / 1000, static_cast<long>(timeoutMs % 1000) * 1000000L};
    const int signal = sigtimedwait(&m_signals, nullptr, &timeout);
    return signal > 0 ? signal : 0;
  }

 private:
  sigset_t m_signals;
  sigset_t m_previous;
};

bool allDigits(std::string_view text, bool allowDot) {
  if (text.empty()) return false;
  for (char c : text)
    if (!((c >= '0' && c <= '9') || (allowDot && c == '.'))) return false;
  return true;
}

int runMine(cli::Context& context, const cli::Args& args) {
  MiningRequest request = miningSettings(context.settings().values);
  request.keyword = utf8ToNarrow(args.positional().front());
  if (request.keyword.empty()) return context.usage("no keyword to mine");
  if (const auto word = args.value("--supplement")) request.supplement = utf8ToNarrow(*word);
  if (const auto codes = args.value("--sources")) {
    const auto sources = parseSources(*codes);
    if (!sources) return context.usage("--sources takes a list of bd, gg, ss, sg, tb");
    request.sources = *sources;
  }
  if (const auto limit = args.value("--limit")) {
    if (!allDigits(*limit, false) || limit->size() > 9 || std::stoul(*limit) == 0)
      return context.usage("--limit takes a whole number of lines above 0");
    request.lineLimit = std::stoul(*limit);
  }
  if (const auto speed = args.value("--speed")) {
    // The window's speed field takes digits and "." only.
    if (!allDigits(*speed, true)) return context.usage("--speed takes milliseconds");
    request.speed = *speed;
  }

  InterruptWatch interrupts;
  KeywordMiner miner(context.http(), MiningEndpoints::build(context.hosts()), context.ui(),
                     context.dataDir());
  cli::Output& out = context.out();
  miner.list().setLineListener([&out](std::size_t, const std::string& line) {
    out.record({{"phrase", line}});
  });
  if (const StartResult started = miner.start(request); !started) {
    return context.fail(started.message().empty() ? std::string("the mining could not start")
                                                  : narrowToUtf8(started.message()));
  }
  int interrupted = 0;
  while (!miner.waitIdle(0)) {
    interrupted = interrupts.wait(100);
    if (interrupted != 0) {
      miner.shutdown();
      break;
    }
  }
  if (const auto refused = miner.lastWriteRefused()) return context.fail(refused->message());
  // The shell's convention for a program ended by a signal. A shut-down run tells no tip, so
  // what the sources gave until then is told here.
  if (interrupted != 0) {
    for (const std::string& line : miner.outcomeReport())
      context.err() << narrowToUtf8(line) << "\n";
    return 128 + interrupted;
  }
  if (context.http().tally().allFailed()) return context.fail("every request failed");
  if (miner.learnedNothing()) return context.fail("no request of the run gave a value");
  return cli::kOk;
}

}  // namespace

std::vector<cli::Command> mining::cliCommands() {
  std::vector<cli::Command> commands;
  commands.push_back(
      {"mine",
       "KEYWORD [--supplement WORD] [--sources LIST] [--limit N] [--speed MS]",
       "mine long-tail phrases of KEYWORD from the suggestion sources",
       kMineHelp,
       {{"--supplement", "WORD", "the supplement word: the first query is KEYWORD+WORD"},
        {"--sources", "LIST",
         "sources to ask, comma-separated: bd Baidu, gg Google, ss Soso, "
         "sg Sogou, tb Taobao (empty: none)"},
        {"--limit", "N", "stop once the list holds N lines (the rest is written as after a stop)"},
        {"--speed", "MS", "pause after each list line in milliseconds (whole part is used)"}},
       1,
       1,
       true,
       runMine});
  return commands;
}

}  // namespace veltor
