#pragma once

// The external link analysis: the pages the site explorer reports as linking to a site (its first
// 1000), read 100 a page, grouped by linking domain in the cache file LCache.dat, and two views of
// it in one grid: the linking domains with their counts, and the linking pages of one domain. The
// new cache is built aside and replaces the old one whole when the run ends (a stop ends it too),
// so the views read a complete file at every moment. Plain C++: the panel and veltor-cli drive
// the same object.

#include "core/progress.h"
#include "core/result_table.h"
#include "core/run_control.h"
#include "core/run_state.h"
#include "core/value_board.h"
#include "core/worker_group.h"
#include "services/lookup.h"

#include <condition_variable>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace veltor {

class HttpClient;
class ServiceHosts;
class UiBridge;

// Columns of elaGrid.
enum ElaColumn { ElaNumber = 0, ElaEntry = 1, ElaCount = 2 };
// Which list elaGrid shows; the link list shows exactly when cmdelaDmList is visible.
enum class ElaView { Domains, Links };
// What opening an entry of elaGrid did.
enum class ElaOpened { Nothing, OpenedLink, ShowedLinks };

struct LinkAnalysisRequest {
  std::string site;  // the text of in_ela, sent unchanged
};

inline constexpr std::string_view kLinkCacheFileName = "LCache.dat";

class LinkAnalysis final {
 public:
  // INLINKS is the site explorer's page of links to a site (yahoo.inlinks).
  LinkAnalysis(HttpClient& http, Lookup inlinks, UiBridge& ui, std::filesystem::path dataDir);
  ~LinkAnalysis();
  LinkAnalysis(const LinkAnalysis&) = delete;
  LinkAnalysis& operator=(const LinkAnalysis&) = delete;

  // The site explorer's lookup on HOSTS.
  static Lookup inlinksFrom(const ServiceHosts& hosts);

  // elaGrid in its current view.
  ResultTable& grid() { return m_grid; }
  const ResultTable& grid() const { return m_grid; }
  // The analysis run: idle, running, or stopping until the run has ended after a stop.
  SharedRunState& state() { return m_state; }
  // Labels: "elaTips", the progress and result line.
  ValueBoard& values() { return m_values; }
  // Linking pages read so far (no total: the explorer does not tell it in advance).
  Progress& progress() { return m_progress; }
  std::filesystem::path cacheFile() const { return m_dataDir / kLinkCacheFileName; }

  // The first text of elaTips.
  static const std::string& initialTip();

  // The analysis of the site, running at once. Refused while a run is going or still ending after
  // a stop.
  StartResult start(const LinkAnalysisRequest& request);
  // Running becomes stopping (the caption goes back to "分 析" at once) and the run ends after
  // the page it is reading, its request cut; the state is idle and running() false from then on.
  // False when no run is going; true, changing nothing, while one is stopping.
  bool requestStop();
  // True from start until the run has ended (in_ela stays disabled meanwhile).
  bool running() const;
  bool waitIdle(int timeoutMs) const;
  void shutdown();

  // The view and its look.
  ElaView view() const;
  // Widths of the three columns; -1 hides a column.
  std::vector<int> columnWidths() const;
  // The data row to select after the domain list was built (the entry last opened), or -1.
  int selectedRow() const;

  // The domain list (also shown at the end of a run) from LCache.dat.
  void showDomainList();
  // A double click on data row ROW: in the link list opens the page, in the domain list shows the
  // links of that domain; nothing for a row outside the data rows (-1: the header or the trailing
  // empty row).
  ElaOpened openEntry(int row);

  // Page addresses are INI keys: "=" is stored as "{$equal}".
  static std::string encodeAddress(std::string_view address);
  static std::string decodeAddress(std::string_view key);

  // One linking page of a result page.
  struct Link {
    std::string address;  // as printed, "=" not yet encoded
    std::string domain;   // the bold domain
  };
  // The linking pages of one result page (narrow text) as INLINKS reads it, and whether it offers
  // a next page.
  static std::vector<Link> readPage(const Lookup& inlinks, std::string_view page, bool& hasNext);

  // The domains of a cache file with their counts, in file order; the links of one domain,
  // decoded. Empty when the file or the domain is missing.
  static std::vector<std::pair<std::string, std::string>> cachedDomains(
      const std::filesystem::path& cache);
  static std::vector<std::string> cachedLinks(const std::filesystem::path& cache,
                                              std::string_view domain);

  // Linking pages the last run read; whether its cache write was refused.
  int lastCount() const;
  // Whether the last run read a page of the explorer's own form (else the list is the one before).
  bool lastRunRead() const;
  // Why the last run read no page of the explorer's form (narrow: "页面结构已变化：yahoo.inlinks",
  // "请求失败：…"); empty when it read one or was stopped.
  std::string lastReason() const;
  // When the analysis in LCache.dat was made (its CacheTime); empty without one.
  std::string cacheTime() const;
  std::optional<std::filesystem::path> lastWriteRefused() const;

  // The date-time text of CacheTime.
  static std::string dateTimeText(const std::tm& when);

 private:
  void LinkAnalysisWorker(std::string site);

  HttpClient& m_http;
  const Lookup m_inlinks;
  UiBridge& m_ui;
  const std::filesystem::path m_dataDir;

  ResultTable m_grid{3};
  SharedRunState m_state;
  ValueBoard m_values;
  Progress m_progress;

  mutable std::mutex m_mutex;
  mutable std::condition_variable m_ended;
  bool m_active = false;
  int m_lastCount = 0;
  bool m_lastRunRead = false;
  std::string m_lastReason;
  std::optional<std::filesystem::path> m_refused;
  ElaView m_view = ElaView::Domains;
  std::string m_remembered;
  int m_selected = -1;
  // Serialises building a view: the worker's end and a click may come together.
  std::mutex m_viewMutex;
  WorkerGroup m_workers;  // last member: joined first on destruction
};

}  // namespace veltor
