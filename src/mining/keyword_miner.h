#pragma once

// Long-tail keyword mining: grows a list of related search phrases breadth first from one source
// keyword. One source worker at a time works through the whole list, asking its suggestion
// service about every line and appending the new phrases that pass the filter; then it hands over
// to the next ticked source. The list is written in chunks of 500 lines to the result files of the
// Keywords folder. Plain C++: the panel and veltor-cli drive the same object.

#include "config/config_layout.h"
#include "core/progress.h"
#include "core/run_control.h"
#include "core/run_state.h"
#include "core/value_board.h"
#include "core/worker_group.h"
#include "mining/mining_list.h"
#include "mining/mining_sources.h"
#include "platform/ini_file.h"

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
#include <utility>
#include <vector>

namespace veltor {

class HttpClient;
class UiBridge;
class ConfigValues;

// The inputs of the panel at the moment of the start (narrow text).
struct MiningRequest {
  std::string keyword;                                      // in_kwd1
  std::string supplement;                                   // in_kwd2
  MiningSources sources{true, false, false, false, false};  // in_kwdbd … in_kwdtb
  bool mustHaveKeyword = false;                             // in_kwdiskey
  bool mustHaveSupplement = false;                          // in_kwdiskey2
  bool removeDuplicates = true;                             // in_kwdFilter
  std::string speed = "500";                                // in_kwdspeed
  std::size_t lineLimit = 0;  // stop once the list holds this many lines (0: never)
};

// The Digword section of Config.ini (LoadSettings and the save at close).
MiningRequest miningSettings(const ConfigValues& values);
void storeMiningSettings(const MiningRequest& request, ConfigValues& values);

// What the requests of one lookup gave in a run.
struct LookupTally {
  std::string lookup;  // "baidu.suggest"
  std::string title;   // what it reads, as the catalogue names it (narrow)
  std::size_t values = 0;
  // Every other outcome: what it was (narrow: "页面结构已变化", "请求失败：连接超时", "没有结果",
  // …) and how often, in the order they first came.
  std::vector<std::pair<std::string, std::size_t>> others;
};

class KeywordMiner final {
 public:
  KeywordMiner(HttpClient& http, MiningEndpoints endpoints, UiBridge& ui,
               std::filesystem::path dataDir);
  ~KeywordMiner();
  KeywordMiner(const KeywordMiner&) = delete;
  KeywordMiner& operator=(const KeywordMiner&) = delete;

  // kwdmemo2: the list and work queue.
  MiningList& list() { return m_list; }
  // kwding, the progress line.
  ValueBoard& values() { return m_values; }
  SharedRunState& state() { return m_state; }
  // Queue items done of the list's current length, the line under query.
  Progress& progress() { return m_progress; }

  // Refused without a word unless idle or without a source keyword; refused with
  // "[挖掘速度]不能为空！" (title "提示") without a speed.
  StartResult start(const MiningRequest& request);
  // The request as a run uses it: in_kwdiskey2 is unticked when the supplement is empty.
  static MiningRequest effectiveRequest(const MiningRequest& request);
  // Running → stopping ("正在停止挖掘..." in the caption and the progress line), the run's requests
  // cut at once. False otherwise.
  bool requestStop();

  // Ends every worker now (before the window goes): fetches and pauses return at once, the lines
  // not yet written are written, and no message is shown.
  void shutdown();
  bool waitIdle(int timeoutMs) const;

  // The Keywords folder of the program folder.
  std::filesystem::path keywordsFolder() const;
  // The Keywords folder, created when missing: the folder to open, or nullopt when it could not
  // be created.
  std::optional<std::filesystem::path> ensureKeywordsFolder() const;
  // kwdNewHandClick: the tutorial page of the maker's site.
  std::string tutorialUrl() const;

  // The result file number N of the current run's words for today.
  std::filesystem::path resultFile(std::size_t lineCount) const;
  // The last refused write of a result file in this run, if any.
  std::optional<WriteRefused> lastWriteRefused() const;
  // List lines of this run that no result file holds because their write was refused.
  std::size_t unsavedLines() const;

  // A key typed in the speed box: digits, "." and backspace are kept, every other key is discarded.
  static bool acceptsSpeedKey(char16_t key);
  // The pause of a speed text: its whole-number part in milliseconds ("2.5" gives 2, "." gives
  // 0); nullopt when the text is empty.
  static std::optional<int> speedMs(std::string_view text);

  // "挖掘完成，共" C "个结果，查看最终结果请[打开保存目录]。"
  static std::string completionText(std::size_t count);
  // The same when UNSAVED of the COUNT lines could not be written (ERROR the cause): how many were
  // saved, how many not, and why. The plain text when UNSAVED is 0.
  static std::string completionText(std::size_t count, std::size_t unsaved, int error);
  // The same for a run the user stopped: "已停止挖掘，共" C "个结果，…".
  static std::string stoppedText(std::size_t count);

  // What each lookup asked in the last run gave, in the order first asked. Requests a stop cut
  // are not counted: they tell nothing of the service.
  std::vector<LookupTally> tally() const;
  // One line (narrow) per lookup of the last run whose requests gave anything but a value:
  // "百度搜索框提示：页面结构已变化 12 次，请求失败：连接超时 1 次（有数据 3 次）".
  std::vector<std::string> outcomeReport() const;
  // Whether the last run asked a service and no request gave a value.
  bool learnedNothing() const;

  // Tests set the day of the writes; the local date otherwise.
  void setToday(std::function<std::tm()> today);

 private:
  void MineSource(MiningSource source);
  void SaveMiningChunk(std::size_t count);
  void MiningDone();
  void startSource(MiningSource source);
  std::optional<MiningSource> nextSource(std::optional<MiningSource> after) const;
  void pause(std::chrono::milliseconds duration);
  bool keepGoing() const;
  // Running → stopping; the line limit ends a run this way too, as a finished one.
  bool halt();
  void writeLines(std::size_t first, std::size_t last);
  void count(const Lookup& lookup, const Outcome& outcome);
  std::string progressText(std::string_view line, std::size_t count) const;

  HttpClient& m_http;
  const MiningEndpoints m_endpoints;
  UiBridge& m_ui;
  const std::filesystem::path m_dataDir;

  MiningList m_list;
  ValueBoard m_values;
  SharedRunState m_state;
  Progress m_progress;

  // The run's request, fixed while it runs.
  MiningRequest m_run;
  std::string m_header;
  std::atomic<int> m_chain{0};
  std::atomic<bool> m_stoppedByUser{false};
  mutable std::mutex m_fileMutex;
  std::optional<WriteRefused> m_refused;
  std::size_t m_unsaved = 0;
  mutable std::mutex m_tallyMutex;
  std::vector<LookupTally> m_tally;
  std::function<std::tm()> m_today;
  std::mutex m_pauseMutex;
  std::condition_variable m_pauseWake;
  WorkerGroup m_workers;  // last member: joined first on destruction
};

}  // namespace veltor
