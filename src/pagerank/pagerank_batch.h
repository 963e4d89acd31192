#pragma once

// The PageRank batch: the PageRank of every line of a list, optionally with the genuineness check
// (does Google's "info:" search cite the domain itself?). Two row workers share the rows of the
// grid by claiming them, each pausing after every row it owns, the second starting a little after
// the first; the last to end restores the idle state. Lists above 10 000 lines also go, row by row
// in the order the rows finish, to a result file in the program folder, which copying and
// exporting then hand to the system instead of the grid. Beside it, the server tool asks for the
// PageRank of one domain once per entry of a fixed list of data servers. Plain C++: the panel and
// veltor-cli drive the same object.

#include "core/current_domain.h"
#include "core/progress.h"
#include "core/result_table.h"
#include "core/run_control.h"
#include "core/run_state.h"
#include "core/value_board.h"
#include "core/worker_group.h"
#include "services/lookup.h"
#include "store/run_store.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace veltor {

class HttpClient;
class PageFetcher;
class ServiceHosts;
class UiBridge;
struct LoadedSettings;

// Columns of PrGrid.
enum PrColumn { PrNumber = 0, PrDomain = 1, PrRank = 2, PrVerdict = 3, PrColumnCount = 4 };

// Lists with more lines than this also write the result file and copy/export from it.
inline constexpr int kPrLargeBatchLines = 10000;
// The result file of large batches, in the program folder (UTF-8 file name).
inline constexpr std::string_view kPrResultFileName = "PR查询结果.txt";
// The product address named in the first line of the result file.
inline constexpr std::string_view kPrProductAddress = "http://www.veltor.cn";
// Entries of the server list: the service host and 99 data servers.
inline constexpr int kPrServerCount = 100;

// The hosts the PageRank tools ask, and the catalogue whose lookups (pagerank.rank, google.info)
// build the requests and read the replies there.
struct PageRankAddresses {
  std::string pageRankHost;                         // the toolbar service, scheme and host
  std::string googleSearch;                         // the Google web search, scheme and host
  std::shared_ptr<const Catalogue> catalogue = {};  // null: the shipped entries
  std::shared_ptr<PageKeeper> keeper = {};          // where changed pages are kept; may be null
  static PageRankAddresses fromHosts(const ServiceHosts& hosts);
};

// The rate limits toward the service; tests and benchmarks shorten them.
struct PageRankPauses {
  std::chrono::milliseconds afterRow{600};  // each row worker, after every row it owns
  std::chrono::milliseconds stagger{1000};  // the second row worker starts this much later
};

// The batch: the domains of the list (the text of in_pr), with the genuineness check when TRUTH
// is set.
struct PageRankRequest {
  std::string input;
  bool truth = false;
};
// The server tool: the domain typed in in_Pagerank.
struct PageRankServersRequest {
  std::string typed;
};

// The server tool, a run of its own beside the batch: the typed domain with "http://" removed
// becomes CurrentDomain and its PageRank is asked once per server entry, the lines going to
// "out_PRList".
class PageRankServers final {
 public:
  // RANK is pagerank.rank bound to the toolbar host SERVICEHOST.
  PageRankServers(HttpClient& http, Lookup rank, std::string serviceHost, CurrentDomain& domain);
  ~PageRankServers();
  PageRankServers(const PageRankServers&) = delete;
  PageRankServers& operator=(const PageRankServers&) = delete;

  // Labels: "out_PRList", the text of the tool's output.
  ValueBoard& values() { return m_values; }
  SharedRunState& state() { return m_state; }
  // The server list (in_PRList): the host name of the PageRank service, then 99 addresses.
  std::vector<std::string> serverList() const;

  // Refused while the tool is running.
  StartResult start(const PageRankServersRequest& request);
  // The window offers no stop; this one ends the run before its next server.
  bool requestStop();
  bool waitIdle(int timeoutMs) const;
  void shutdown();

 private:
  void PageRankServersWorker(std::string domain);

  HttpClient& m_http;
  const Lookup m_rank;
  const std::string m_serviceHost;
  CurrentDomain& m_domain;
  SharedRunState m_state{RunState::Idle};
  ValueBoard m_values;
  WorkerGroup m_workers;  // last member: joined first on destruction
};

class PageRankBatch final {
 public:
  PageRankBatch(HttpClient& http, PageRankAddresses addresses, CurrentDomain& domain, UiBridge& ui,
                std::filesystem::path dataDir, PageRankPauses pauses = {});
  ~PageRankBatch();
  PageRankBatch(const PageRankBatch&) = delete;
  PageRankBatch& operator=(const PageRankBatch&) = delete;

  // PrGrid: one data row per line of the list.
  ResultTable& grid() { return m_grid; }
  const ResultTable& grid() const { return m_grid; }
  // Where every run's PageRanks go besides the grid and the file (Veltor.db); set while idle.
  RunRecorder& recorder() { return m_record; }
  // The batch's run.
  SharedRunState& state() { return m_state; }
  // Rows done of the list, and the domain under query.
  Progress& progress() { return m_progress; }
  // The server tool, whose run is its own.
  PageRankServers& servers() { return m_servers; }
  UiBridge& ui() { return m_ui; }
  const std::filesystem::path& dataDir() const { return m_dataDir; }

  // Headers and widths of PrGrid as the window creates it.
  static const std::vector<std::string>& header();
  static const std::vector<int>& columnWidths();

  // The list as the run uses it: every "http://" removed, any letter case.
  static std::string stripHttp(std::string_view text);
  static int lineCount(std::string_view text);
  // True when a list of LINES lines goes to the result file (more than 10 000 lines).
  static bool isLargeBatch(int lines) { return lines > kPrLargeBatchLines; }

  // The genuineness verdict for DOMAIN when the "info:" search's first citation is CITATION
  // ("X" when there was none).
  static std::string Verdict(std::string_view domain, std::string_view citation);
  // The reply of one data server as the server tool shows it: "Rank_1:1:" removed (any case),
  // "X" when more than two characters remain, otherwise the rest without its line end.
  static std::string serverValue(std::string_view reply);

  // The batch starts on the domains of the input with "http://" removed (stripHttp, what in_pr
  // then shows), blank lines skipped. Refused while a batch is going.
  StartResult start(const PageRankRequest& request);
  // The batch's stop ("正在停止"); each row worker ends after its row. False when idle.
  bool requestStop();
  bool running() const;
  // Blocks until the run state is idle, at most TIMEOUTMS; true when idle.
  bool waitIdle(int timeoutMs) const;
  // Ends every worker now (the window goes): fetches and pauses return at once.
  void shutdown();

  // Lines of the running or last list.
  int lineTotal() const { return m_lineTotal.load(); }
  // The lowest row the view should show selected: the furthest row a worker has reached (the
  // view follows the work when its selection is above it); -1 before any.
  int followRow() const { return m_followRow.load(); }

  // The result file of large batches.
  std::filesystem::path resultFile() const;
  // The result file when the last run could not create or append to it (a tip told the user).
  std::optional<std::filesystem::path> lastWriteRefused() const;

  // cmdprCopyClick and cmdprEptClick: a list (the text of in_pr) above 10 000 lines opens the
  // result file instead of copying from the grid.
  static bool copyUsesFile(std::string_view input);
  // The text for the copy dialog: per data row the domain, " PR", the rank and a line break,
  // then "以上数据通过[Veltor]查询".
  std::string copyText() const;
  // Called on the writing thread when a row of the list has finished (its cells final), in the
  // order rows finish. Set it before start.
  void setRowFinished(std::function<void(int row)> callback);

 private:
  void PageRankBatchWorker(std::vector<std::string> lines, bool truth);
  void PageRankRowWorker(int index, bool truth);
  void PageRankBatchDone();
  bool goesOn() const;
  // Waits DURATION unless a stop or shutdown comes first; false after shutdown.
  bool pause(std::chrono::milliseconds duration);
  void wakePause();
  PageFetcher fetcher() const;
  std::string genuineness(const std::string& domain) const;
  // These return 0 or the errno of a refused write.
  int createResultFile();
  // A row's cells are final: appended to the result file of a large batch, then announced.
  void finishRow(int row);
  int appendResultRow(int row);
  // The run's file takes the result file's name (after the last row, a stop or a shutdown).
  void finishResultFile();
  void dropPartFile();
  void fileRefused(int error);

  HttpClient& m_http;
  const PageRankAddresses m_addresses;
  const Lookup m_rank;  // pagerank.rank on the toolbar host
  const Lookup m_info;  // google.info on the search host
  UiBridge& m_ui;
  const std::filesystem::path m_dataDir;
  const PageRankPauses m_pauses;

  ResultTable m_grid{PrColumnCount};
  SharedRunState m_state;
  Progress m_progress;
  PageRankServers m_servers;
  Countdown m_countdown;

  // The list of the running or last run, filled before the row workers start.
  std::vector<std::string> m_lines;
  std::atomic<int> m_lineTotal{0};
  std::atomic<int> m_followRow{-1};
  std::atomic<bool> m_large{false};

  // The result file lock: appends of the two row workers go one at a time. It guards the file
  // the run writes beside the result file (-1 when there is none).
  std::mutex m_fileLock;
  int m_partFd = -1;
  std::filesystem::path m_partPath;
  // Guards the refusal state and the callback.
  mutable std::mutex m_fileMutex;
  bool m_fileRefusedTold = false;
  std::optional<std::filesystem::path> m_refused;
  std::function<void(int)> m_rowFinished;

  std::mutex m_pauseMutex;
  std::condition_variable m_pauseWake;
  RunRecorder m_record;
  WorkerGroup m_workers;  // last member: joined first on destruction
};

// What LoadSettings gives the panel: isTruth from truth_Checked.
bool truthChecked(const LoadedSettings& settings);

}  // namespace veltor
