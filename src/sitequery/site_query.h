#pragma once

// The overall site query: eight workers (Baidu, Google, Alexa, Yahoo, Sogou, Soso, Bing, Youdao)
// ask their services about one domain at the same time and publish each value to its label the
// moment they have it; the last one to finish restores the idle state and saves the dated record
// to History.dat. Plain C++: the panel and veltor-cli drive the same object.

#include "core/current_domain.h"
#include "core/progress.h"
#include "core/run_control.h"
#include "core/run_state.h"
#include "core/value_board.h"
#include "core/worker_group.h"
#include "sitequery/endpoints.h"
#include "sitequery/site_batch.h"
#include "store/run_store.h"

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace veltor {

class HttpClient;
class PageFetcher;
class UiBridge;
struct LoadedSettings;

// Services in the order of the engine switches (Se_Baidu … Se_Alexa).
enum class Engine { Baidu, Google, Yahoo, Sogou, Soso, Bing, Youdao, Alexa };
inline constexpr std::size_t kEngineCount = 8;
using EngineSwitches = std::array<bool, kEngineCount>;

// A single query of the typed domain.
struct SiteRequest {
  std::string typed;  // the text of in_url
};
// A batch over the domains of the list, one after another.
struct SiteBatchRequest {
  std::vector<std::string> domains;
};

class SiteQuery final {
 public:
  SiteQuery(HttpClient& http, Endpoints endpoints, CurrentDomain& domain, UiBridge& ui,
            std::filesystem::path dataDir);
  ~SiteQuery();
  SiteQuery(const SiteQuery&) = delete;
  SiteQuery& operator=(const SiteQuery&) = delete;

  ValueBoard& values() { return m_values; }
  // How far a batch is (domains done of the list, the domain under query).
  Progress& progress() { return m_progress; }
  SharedRunState& state() { return m_state; }
  const Endpoints& endpoints() const { return m_endpoints; }
  CurrentDomain& currentDomain() { return m_domain; }
  UiBridge& ui() { return m_ui; }
  const std::filesystem::path& dataDir() const { return m_dataDir; }
  // The batch mode (BatchIndex, BatchInterval, SLCache.dat); its path runs in SiteWorkerDone.
  SiteBatch& batch() { return m_batch; }
  // Where every run's values go besides the labels (Veltor.db); set while idle.
  RunRecorder& recorder() { return m_record; }

  // The Se_ keys of section Indexed of Config.ini, each on when absent.
  static EngineSwitches readEngineSwitches(const std::filesystem::path& configIni);
  void setEngineEnabled(const EngineSwitches& switches);
  EngineSwitches engineEnabled() const;
  // Mirrors the check box isslSave: the finishing worker saves the record when it is set.
  void setSaveHistory(bool save) { m_saveHistory.store(save); }
  bool saveHistory() const { return m_saveHistory.load(); }

  // A single query: the typed text normalised (normaliseDomain, what the domain box then shows)
  // into CurrentDomain, caption "查询中", workers started. Refused while a run is going, and with
  // a tip for a domain that cannot be a host name.
  StartResult start(const SiteRequest& request);
  // A batch (SiteBatch::start).
  StartResult start(const SiteBatchRequest& request);

  // Resets the result labels in their order, sets the countdown to eight and starts the workers.
  void StartSiteWorkers();
  // Appends (or replaces today's) record of the current labels to History.dat. False when the
  // write was refused; a tip tells the user.
  bool SaveHistoryRecord();
  // Whether the labels hold any value read from a page (a count, a rank, a date). A run whose
  // every request failed or met a verification page learned nothing: it is worth no dated record,
  // and a script is told it failed.
  bool learnedAnything() const;
  // The record SaveHistoryRecord would write now.
  HistorySave currentHistorySave() const;
  // Writes several records in their order in one locked write; a refusal as SaveHistoryRecord.
  bool saveHistoryRecords(const std::vector<HistorySave>& records);

  // When set, the finishing worker calls it after the history save; returning true means it took
  // the run over (a batch goes on with its next domain) and the idle state is not restored.
  void setContinuation(std::function<bool()> continuation);

  // A batch's stop: "停 止" becomes "停止中", the domain under query is cut and the batch ends.
  // A single query's stop: every request in flight is cut and the query ends without a record;
  // the caption stays "查询中" until the workers are gone. False when nothing runs.
  bool requestStop();
  // A stop of the run under way (a batch's stop included): its requests return at once and
  // what the workers then publish is not saved.
  void cutRequests();

  // Asks running workers to end now (shutdown); their fetches return at once and a pause between
  // two domains of a batch ends.
  void shutdown();
  // A pause on the calling worker's thread: waits DURATION unless shutdown comes first or WAKE
  // turns true (tested at the start and whenever wakePause() is called). False after shutdown.
  bool pause(std::chrono::milliseconds duration, const std::function<bool()>& wake);
  void wakePause();
  // Blocks until the run state is idle, at most TIMEOUTMS; true when idle.
  bool waitIdle(int timeoutMs) const;

  // The History.dat key of a day: the fixed short date "yyyy-M-d".
  static std::string historyDateKey(const std::tm& day);
  // A date-time as the program's files and reports write it: the short date, a space and the
  // long time "H:mm:ss".
  static std::string dateTimeText(const std::tm& when);
  static std::tm localNow();
  // The 16-field record of the current labels.
  std::string historyRecord() const;

  // Every result label, in the order of the label table (for printing and tests).
  static const std::vector<std::string>& labelNames();
  // The labels that StartSiteWorkers resets, in reset order.
  static const std::vector<std::string>& resetOrder();

 private:
  void startWorker(void (SiteQuery::*worker)());
  void BaiduWorker();
  void GoogleWorker();
  void AlexaWorker();
  void YahooWorker();
  void SogouWorker();
  void SosoWorker();
  void BingWorker();
  void YoudaoWorker();
  void SiteWorkerDone();
  void recordValues();

  bool enabled(Engine engine) const;
  PageFetcher fetcher() const;

  HttpClient& m_http;
  const Endpoints m_endpoints;
  CurrentDomain& m_domain;
  UiBridge& m_ui;
  Progress m_progress;
  const std::filesystem::path m_dataDir;

  ValueBoard m_values;
  SharedRunState m_state;
  Countdown m_countdown;
  mutable std::mutex m_switchMutex;
  EngineSwitches m_switches{true, true, true, true, true, true, true, true};
  std::atomic<bool> m_saveHistory{false};
  std::function<bool()> m_continuation;
  std::mutex m_pauseMutex;
  std::condition_variable m_pauseWake;
  RunRecorder m_record;
  SiteBatch m_batch{*this};
  WorkerGroup m_workers;  // last member: joined first on destruction
};

// What LoadSettings gives the site query, for the window and veltor-cli alike: the engine
// switches, the history save (isslSave) and the batch interval (BSpeed, kept to 0 … INT_MAX).
void applySiteSettings(SiteQuery& query, const LoadedSettings& settings);

}  // namespace veltor
