#pragma once

// The friendly link check: one worker harvests the outbound links of a home page (or of every site
// of the site group) into LinkGrid, then up to four workers check each linked site side by side:
// two link-back workers sharing the link rows by a claim, one for the Baidu figures and PageRank,
// one for the Google count, the Alexa rank and the Baidu position of the link text. Every checking
// worker is counted before any starts, so the finishing work runs once, after the last one. Plain
// C++: the panel and veltor-cli drive the same object.

#include "core/current_domain.h"
#include "core/progress.h"
#include "core/result_table.h"
#include "core/run_control.h"
#include "core/run_state.h"
#include "core/worker_group.h"
#include "links/link_problems.h"

#include <atomic>
#include "services/lookup.h"
#include "store/run_store.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace veltor {

class HttpClient;
class ServiceHosts;
class UiBridge;
struct LoadedSettings;

// Columns of LinkGrid.
enum LinkColumn {
  LinkNumber = 0,
  LinkAddress = 1,
  LinkText = 2,
  LinkBack = 3,
  LinkBaiduCount = 4,
  LinkBaiduSnapshot = 5,
  LinkHomeFirst = 6,
  LinkPageRank = 7,
  LinkGoogleCount = 8,
  LinkAlexa = 9,
  LinkBaiduRank = 10,
  LinkColumnCount = 11
};

// The options of the strip PanljCfg (section LinkCheck of Config.ini).
struct LinkOptions {
  bool baidu = true;     // isljBD: Baidu count, snapshot and first entry
  bool baiduKey = true;  // isljBDK: Baidu position of the link text
  bool pageRank = true;  // isljPR
  bool alexa = true;     // isljax
  bool google = true;    // isljgg
};
LinkOptions linkOptionsFrom(const LoadedSettings& settings);

// The service addresses the checks ask.
struct LinkAddresses {
  std::string baiduSiteUrl;    // Baidu "site:" search, the host appended
  std::string baiduSearchUrl;  // Baidu plain search, the host appended
  std::string googleSiteUrl;   // Google "site:" search, the host appended
  std::string alexaDataUrl;    // Alexa data, the address appended
  std::string pageRankHost;    // the toolbar service; PageRankUrl adds the rest
  std::string baiduBase;       // the Baidu web search host, for the ranking pages
  // The catalogue's lookups the checks ask (the addresses above are theirs).
  Lookup baiduSite{}, baiduFirstResult{}, baiduSnapshot{}, pageRank{}, googleSite{}, alexaRank{},
      baiduResults{}, baiduResults2{};
  static LinkAddresses fromHosts(const ServiceHosts& hosts);
};

// The second link-back worker and the measuring workers start this much after the first; tests
// shorten it.
struct LinkPauses {
  std::chrono::milliseconds stagger{1000};
};

// How the last run ended.
enum class LinkOutcome {
  None,         // no run yet, or one is going
  Checked,      // the checks ran (or were stopped) and the last worker finished
  NoInput,      // single mode with nothing typed
  Unreachable,  // single mode: the home page could not be fetched
  Stopped,      // stopped or shut down before the checks began
};

// What a check run starts from: the typed site, or with BATCH every entry of SITES in order.
struct LinkCheckRequest {
  std::string site;  // in_link; a single run without one ends at once with NoInput
  bool batch = false;
  std::vector<std::string> sites = {};
};

// One outbound link of a home page as the harvest takes it.
struct HarvestedLink {
  std::string address;  // lower-case scheme and host
  std::string text;     // the anchor without tags and white space, or "图片链接"
};

class LinkCheck final {
 public:
  LinkCheck(HttpClient& http, LinkAddresses addresses, CurrentDomain& domain, UiBridge& ui,
            LinkPauses pauses = {});
  ~LinkCheck();
  LinkCheck(const LinkCheck&) = delete;
  LinkCheck& operator=(const LinkCheck&) = delete;

  // LinkGrid: site rows and link rows; each problem value marked as it is written.
  ResultTable& grid() { return m_grid; }
  const ResultTable& grid() const { return m_grid; }
  // Preparing while the home pages are harvested (a stop is taken, the check button offers none),
  // Running once the checking workers run.
  SharedRunState& state() { return m_state; }
  // The calendar day a run takes its recent snapshot dates from (the local day unless set; set
  // while idle).
  void setToday(std::function<std::chrono::year_month_day()> today);
  // Sites harvested, then link rows checked for a link back.
  Progress& progress() { return m_progress; }
  UiBridge& ui() { return m_ui; }
  // Where every run's checked figures go besides the grid (Veltor.db); set while idle.
  RunRecorder& recorder() { return m_record; }

  static const std::vector<std::string>& header();
  static const std::vector<int>& columnWidths();

  // The options the next run uses (the check boxes are disabled while a run is going).
  void setOptions(const LinkOptions& options);
  LinkOptions options() const;

  // Starts the harvest. Refused while a run is going.
  StartResult start(const LinkCheckRequest& request);
  // Running becomes stopping ("停止中"); every worker ends at its next row. False otherwise.
  bool requestStop();
  bool running() const;
  // Blocks until idle, at most TIMEOUTMS; true when idle.
  bool waitIdle(int timeoutMs) const;
  // Stops every worker at once and joins them (the window closes).
  void shutdown();

  LinkOutcome outcome() const { return m_outcome.load(); }
  // How many times the finishing work of a run has run (each run adds exactly one).
  int completions() const { return m_completions.load(); }

  // The harvest's rules, exposed for tests.
  // "http://" put before a lower-cased entry that does not start with it.
  static std::string normaliseSite(std::string_view entry);
  // "http://" and the host of a site address; the address itself when it has no path.
  static std::string siteRoot(std::string_view siteAddress);
  // The outbound links of PAGE in order: no "nofollow", none containing SITEROOT, none already
  // contained in an address taken before.
  static std::vector<HarvestedLink> harvestLinks(std::u16string_view page,
                                                 std::string_view siteRoot);
  // The address part of a site or link row: the first "http://" removed (any letter case), cut
  // before the first "/".
  static std::string ownHost(std::string_view address);
  // The last two dot-separated labels of OWNHOST, or all of it when it has at most one dot.
  static std::string crossLinkKey(std::string_view ownHost);
  // The link-back result of the linked page PAGE whose own host is LINKEDHOST, for the site whose
  // own host and cross-link key are given: "有链接|TEXT", "有交叉链接|TEXT" or "无链接". GOESON is
  // asked before each anchor; a stop keeps the result found so far.
  static std::string linkBackResult(std::u16string_view page, std::string_view linkedHost,
                                    std::string_view ownHost, std::string_view crossKey,
                                    const std::function<bool()>& goesOn);
  // The PageRank column's value of a toolbar reply in the form of the shipped pagerank.rank entry:
  // one digit, otherwise "X" (rank 10 included).
  static std::string pageRankCell(std::string_view reply);

 private:
  void HarvestLinksWorker(std::string site, bool batch, std::vector<std::string> sites);
  void startChecks();
  void LinkBackWorker();
  void BaiduPageRankWorker();
  void GoogleAlexaRankWorker();
  void LinkWorkerDone();
  void recordRows();
  void endEarly(LinkOutcome outcome);

  bool goesOn() const;
  bool pause(std::chrono::milliseconds duration);
  void wakePause();
  std::string fetch(std::string_view charset, const std::string& url) const;
  std::u16string fetchAuto(const std::string& url) const;

  HttpClient& m_http;
  const LinkAddresses m_addresses;
  CurrentDomain& m_domain;
  UiBridge& m_ui;
  const LinkPauses m_pauses;

  // VALUE into the cell, marked when it is a problem value of the run's day.
  void write(int row, int column, std::string value);

  ResultTable m_grid{LinkColumnCount};
  std::function<std::chrono::year_month_day()> m_today = localToday;
  RecentDates m_recent;  // of the run's day, fixed at start
  SharedRunState m_state;
  Progress m_progress;
  mutable std::mutex m_optionsMutex;
  LinkOptions m_options;
  LinkOptions m_runOptions;  // the options of the running checks, fixed at start
  std::mutex m_claimMutex;   // a link row goes to one link-back worker
  Countdown m_countdown;
  std::atomic<LinkOutcome> m_outcome{LinkOutcome::None};
  std::atomic<int> m_completions{0};
  RunRecorder m_record;
  std::mutex m_pauseMutex;
  std::condition_variable m_pauseWake;
  WorkerGroup m_workers;  // last member: joined first on destruction
};

// The anchors of PAGE (the harvest's first pattern), narrow.
std::vector<std::string> linkAnchors(std::u16string_view page);
// The address an anchor links to (the harvest's second pattern, from "http", lower-cased); empty
// when the anchor holds no absolute http(s) address.
std::string anchorAddress(const std::string& anchor);
// StripTags of ANCHOR, or "图片链接" when nothing is left.
std::string anchorText(const std::string& anchor);

}  // namespace veltor
