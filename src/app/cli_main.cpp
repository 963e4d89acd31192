// veltor-cli: the site query, its batch, the inclusion history and the page fetcher without a
// window, for people who script their checks. Same workers, same files and the same locking as
// the desktop program, so a scheduled run and an open window never spoil each other's files.

#include "core/service_hosts.h"
#include "core/ui_bridge.h"
#include "fetch/page_fetcher.h"
#include "platform/charset.h"
#include "platform/http_client.h"
#include "platform/program_folder.h"
#include "shell/app_version.h"
#include "shell/config_store.h"
#include "sitequery/endpoints.h"
#include "sitequery/history.h"
#include "sitequery/site_query.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace veltor;

constexpr int kUsageError = 2;

// Tips and messages go to standard error, in UTF-8.
class ConsoleUi final : public UiBridge {
 public:
  void messageBox(std::string_view text, std::string_view title) override {
    std::cerr << narrowToUtf8(title) << ": " << narrowToUtf8(text) << '\n';
  }
  void showTip(std::string_view text) override { std::cerr << narrowToUtf8(text) << '\n'; }
  void openUrl(std::string_view url) override { std::cout << narrowToUtf8(url) << '\n'; }
};

int usage() {
  std::cerr << "usage:\n"
               "  veltor-cli site DOMAIN [--save] [--data-dir DIR]\n"
               "      query DOMAIN on every enabled service; prints name<TAB>value per label\n"
               "  veltor-cli batch [--data-dir DIR]\n"
               "      query every domain of the default site group as the batch of the window\n"
               "      does; prints domain<TAB>the 22 cached fields per finished domain\n"
               "  veltor-cli history DOMAIN [--data-dir DIR]\n"
               "      print the history grid of DOMAIN, newest first, tab-separated\n"
               "  veltor-cli fetch [--charset NAME | --auto] URL [--data-dir DIR]\n"
               "      print a page decoded as the program decodes it\n";
  return kUsageError;
}

// One line of output: CR, LF, tab and backslash escaped so every value stays on its line.
std::string escaped(const std::string& utf8) {
  std::string out;
  for (char c : utf8) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        out += c;
    }
  }
  return out;
}

struct Options {
  std::vector<std::string> positional;
  std::filesystem::path dataDir;
  std::string charset;
  bool autoCharset = false;
  bool save = false;
};

std::optional<Options> parse(int argc, char** argv) {
  Options options;
  for (int i = 2; i < argc; ++i) {
    const std::string arg = argv[i];
    auto value = [&]() -> std::optional<std::string> {
      if (i + 1 >= argc) return std::nullopt;
      return std::string(argv[++i]);
    };
    if (arg == "--save") {
      options.save = true;
    } else if (arg == "--auto") {
      options.autoCharset = true;
    } else if (arg == "--data-dir" || arg == "--charset") {
      auto v = value();
      if (!v) return std::nullopt;
      if (arg == "--data-dir")
        options.dataDir = *v;
      else
        options.charset = *v;
    } else if (arg.rfind("--", 0) == 0 && arg.size() > 2) {
      return std::nullopt;
    } else {
      options.positional.push_back(arg);
    }
  }
  if (options.dataDir.empty()) options.dataDir = programFolder();
  return options;
}

int runSite(const Options& options) {
  if (options.positional.size() != 1) return usage();
  HttpClient http;
  ConsoleUi ui;
  CurrentDomain domain;
  const Endpoints endpoints =
      Endpoints::build(ServiceHosts::load(options.dataDir / "Services.ini"));
  SiteQuery query(http, endpoints, domain, ui, options.dataDir);
  query.setEngineEnabled(SiteQuery::readEngineSwitches(options.dataDir / "Config.ini"));
  query.setSaveHistory(false);
  // The domain is typed text: arguments arrive in UTF-8 and the program works in GBK.
  if (!query.startSingle(utf8ToNarrow(options.positional.front()))) return 1;
  while (!query.waitIdle(1000)) {
  }
  int status = 0;
  if (options.save && !query.SaveHistoryRecord()) status = 1;
  for (const auto& name : SiteQuery::labelNames())
    std::cout << name << '\t' << escaped(narrowToUtf8(query.values().get(name))) << '\n';
  return status;
}

// A line of tab-separated cells, each in UTF-8 with its own tabs and line breaks escaped.
void printCells(const std::vector<std::string>& narrowCells) {
  std::string line;
  for (std::size_t i = 0; i < narrowCells.size(); ++i) {
    if (i > 0) line += '\t';
    line += escaped(narrowToUtf8(narrowCells[i]));
  }
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}

int runBatch(const Options& options) {
  if (!options.positional.empty()) return usage();
  // What LoadSettings gives the view: the default site group, the switches, isslSave, BSpeed.
  const LoadedSettings settings = ConfigStore(options.dataDir, AppVersion()).read();
  // The view offers no batch over a list of one domain or none.
  if (settings.domains.size() < 2) {
    std::cerr << "the default site group of " << (options.dataDir / "Config.ini").string()
              << " holds fewer than two domains\n";
    return 1;
  }
  HttpClient http;
  ConsoleUi ui;
  CurrentDomain domain;
  const Endpoints endpoints =
      Endpoints::build(ServiceHosts::load(options.dataDir / "Services.ini"));
  SiteQuery query(http, endpoints, domain, ui, options.dataDir);
  EngineSwitches switches{};
  for (std::size_t i = 0; i < kEngineSwitchKeys.size(); ++i)
    switches[i] = settings.values.flag(kEngineSwitchKeys[i]);
  query.setEngineEnabled(switches);
  query.setSaveHistory(settings.values.flag(ConfigKey::IsslSave));
  query.batch().setInterval(static_cast<int>(
      std::clamp<long long>(settings.values.number(ConfigKey::BSpeed), 0, INT_MAX)));
  query.batch().setDomainFinished([](const BatchDomainDone& done) {
    std::vector<std::string> cells = splitCacheRecord(done.record);
    cells.insert(cells.begin(), done.domain);
    printCells(cells);
  });
  if (!query.batch().start(settings.domains)) return 1;
  while (!query.waitIdle(1000)) {
  }
  return 0;
}

int runHistory(const Options& options) {
  if (options.positional.size() != 1) return usage();
  const std::string section = asciiLower(utf8ToNarrow(options.positional.front()));
  const auto rows = readDomainHistory(options.dataDir / kHistoryFileName, section);
  if (rows.empty()) {
    std::cerr << "no records of " << options.positional.front() << " in "
              << (options.dataDir / kHistoryFileName).string() << '\n';
    return 1;
  }
  printCells(historyHeader());
  for (const auto& row : rows) {
    std::vector<std::string> cells = row.cells;
    cells.insert(cells.begin(), row.date);
    printCells(cells);
  }
  return 0;
}

int runFetch(const Options& options) {
  if (options.positional.size() != 1) return usage();
  if (options.autoCharset && !options.charset.empty()) return usage();
  HttpClient http;
  PageFetcher fetcher(http);
  const std::string url = utf8ToNarrow(options.positional.front());
  std::string text;
  if (options.autoCharset) {
    text = wideToUtf8(fetcher.FetchPageAuto(url));
  } else {
    if (!options.charset.empty() && !DecodeBody("", options.charset)) {
      std::cerr << "unknown charset: " << options.charset << '\n';
      return kUsageError;
    }
    text = narrowToUtf8(fetcher.FetchPage(options.charset, url));
  }
  std::cout << text;
  if (text.empty()) {
    std::cerr << "empty reply (the fetch failed or the page is empty)\n";
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  const std::string command = argv[1];
  const auto options = parse(argc, argv);
  if (!options) return usage();
  if (command == "site") return runSite(*options);
  if (command == "batch") return runBatch(*options);
  if (command == "history") return runHistory(*options);
  if (command == "fetch") return runFetch(*options);
  return usage();
}
