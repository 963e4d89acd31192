/*
 * Mines long-tail phrases for a keyword: each enabled source, in a fixed order, gets a worker that
 * walks the growing phrase list, asks every line's lookups, offers the phrases found back to the
 * list and saves them to result files chunk by chunk. Workers chain, each spawning the next
 * source's worker before it finishes, and m_chain counts them so that only the last MiningDone
 * writes the tail and reports. A run goes from Idle to Running, then to Stopping on a stop or at
 * the line limit, and back to Idle at the end; every lookup outcome is tallied for a closing
 * report.
 */
#include "mining/keyword_miner.h"
#include "mining/mining_keys.h"

#include "platform/safe_file.h"

#include "config/config_layout.h"
#include "config/config_store.h"
#include "core/ui_bridge.h"
#include "fetch/page_fetcher.h"
#include "mining/mining_files.h"
#include "platform/charset.h"
#include "platform/request_log.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <unordered_set>

namespace veltor {

namespace {

// Key of the progress text in m_values, rewritten at each step of a run.
constexpr std::string_view kProgressName = "kwding";

// Indexed like MiningRequest::sources; nextSource also relies on each source's enum value being
// its index in kMiningSourceOrder.
constexpr std::array<const ConfigEntry*, kMiningSourceCount> kSourceKeys = {
    &MiningKeys::DigSbd, &MiningKeys::DigSgg, &MiningKeys::DigSss, &MiningKeys::DigSsg,
    &MiningKeys::DigStb};

std::size_t indexOf(MiningSource source) { return static_cast<std::size_t>(source); }

std::tm localToday() {
  const std::time_t now = std::time(nullptr);
  std::tm day{};
  localtime_r(&now, &day);
  return day;
}

}  // namespace

MiningRequest miningSettings(const ConfigValues& values) {
  MiningRequest request;
  for (std::size_t i = 0; i < kMiningSourceCount; ++i)
    request.sources[i] = values.flag(*kSourceKeys[i]);
  request.mustHaveKeyword = values.flag(MiningKeys::DigKeyin);
  request.mustHaveSupplement = values.flag(MiningKeys::DigKeyin2);
  request.removeDuplicates = values.flag(MiningKeys::DigFilter);
  request.speed = values.text(MiningKeys::DigSpeed);
  return request;
}

void storeMiningSettings(const MiningRequest& request, ConfigValues& values) {
  for (std::size_t i = 0; i < kMiningSourceCount; ++i)
    values.setFlag(*kSourceKeys[i], request.sources[i]);
  values.setFlag(MiningKeys::DigKeyin, request.mustHaveKeyword);
  values.setFlag(MiningKeys::DigKeyin2, request.mustHaveSupplement);
  values.setFlag(MiningKeys::DigFilter, request.removeDuplicates);
  values.setText(MiningKeys::DigSpeed, request.speed);
}

KeywordMiner::KeywordMiner(HttpClient& http, MiningEndpoints endpoints, UiBridge& ui,
                           std::filesystem::path dataDir)
    : m_http(http),
      m_endpoints(std::move(endpoints)),
      m_ui(ui),
      m_dataDir(std::move(dataDir)),
      m_state(RunState::Idle),
      m_today(localToday) {
  m_values.set(kProgressName, gbk("准备就绪..."));
}

KeywordMiner::~KeywordMiner() { shutdown(); }

void KeywordMiner::setToday(std::function<std::tm()> today) { m_today = std::move(today); }

bool KeywordMiner::acceptsSpeedKey(char16_t key) {
  return (key >= u'0' && key <= u'9') || key == u'.' || key == u'\b';
}

// Reads only the leading digits and clamps at INT_MAX: "1500" gives 1500, "2.5" gives 2 and "x"
// gives 0; only empty text gives nullopt, which start refuses.
std::optional<int> KeywordMiner::speedMs(std::string_view text) {
  if (text.empty()) return std::nullopt;
  long long ms = 0;
  for (char c : text) {
    if (c < '0' || c > '9') break;
    ms = std::min<long long>(ms * 10 + (c - '0'), INT_MAX);
  }
  return static_cast<int>(ms);
}

std::string KeywordMiner::completionText(std::size_t count) {
  return gbk("挖掘完成，共") + std::to_string(count) +
         gbk("个结果，查看最终结果请[打开保存目录]。");
}

// With count 250 and 50 unsaved, the text tells 200 saved and 50 not, with the reason for ERROR.
std::string KeywordMiner::completionText(std::size_t count, std::size_t unsaved, int error) {
  if (unsaved == 0) return completionText(count);
  return gbk("挖掘完成，共") + std::to_string(count) + gbk("个结果，已保存") +
         std::to_string(count - unsaved) + gbk("个，") + std::to_string(unsaved) +
         gbk("个未能保存（") + utf8ToNarrow(writeRefusalReason(error)) +
         gbk("），查看已保存的结果请[打开保存目录]。");
}

std::string KeywordMiner::stoppedText(std::size_t count) {
  return gbk("已停止挖掘，共") + std::to_string(count) +
         gbk("个结果，查看最终结果请[打开保存目录]。");
}

std::filesystem::path KeywordMiner::keywordsFolder() const {
  return m_dataDir / kKeywordsFolderName;
}

std::optional<std::filesystem::path> KeywordMiner::ensureKeywordsFolder() const {
  // A symlink in its place is refused: the results would go wherever it points.
  if (ensureDataSubfolder(keywordsFolder()) != 0) return std::nullopt;
  return keywordsFolder();
}

std::string KeywordMiner::tutorialUrl() const { return m_endpoints.maker + "/help/digword/"; }

// The name depends on the run's keyword and supplement, the date from m_today and LINECOUNT, so
// different counts or days can name different files.
std::filesystem::path KeywordMiner::resultFile(std::size_t lineCount) const {
  return keywordsFolder() / MiningFileName(m_run.keyword, m_run.supplement, m_today(), lineCount);
}

std::optional<WriteRefused> KeywordMiner::lastWriteRefused() const {
  std::lock_guard lock(m_fileMutex);
  return m_refused;
}

std::size_t KeywordMiner::unsavedLines() const {
  std::lock_guard lock(m_fileMutex);
  return m_unsaved;
}

// Refused unless a run is Running; marking the stop as the user's makes MiningDone show the
// stopped text.
bool KeywordMiner::requestStop() {
  if (!halt()) return false;
  m_stoppedByUser.store(true);
  m_workers.cancelRun();
  { std::lock_guard lock(m_pauseMutex); }
  // Taking and releasing the pause mutex first means a worker in pause either sees the new state
  // before it waits or is already waiting and gets this notify.
  m_pauseWake.notify_all();
  return true;
}

// Also used at the line limit; it does not set m_stoppedByUser, so that run still ends with the
// completion text.
bool KeywordMiner::halt() {
  if (!m_state.compareAndSet(RunState::Running, RunState::Stopping)) return false;
  m_values.set(kProgressName, gbk("正在停止挖掘..."));
  return true;
}

static_assert(RunControl<KeywordMiner, MiningRequest>);

// A run without a supplement never requires one in its lines.
MiningRequest KeywordMiner::effectiveRequest(const MiningRequest& request) {
  MiningRequest effective = request;
  if (request.supplement.empty()) effective.mustHaveSupplement = false;
  return effective;
}

// Refuses silently on an empty keyword, on a run that is not Idle or on a stop still pending, and
// with a message when the speed is empty; the compareAndSet catches a second start that raced past
// the Idle check.
StartResult KeywordMiner::start(const MiningRequest& request) {
  if (request.keyword.empty() || !m_state.is(RunState::Idle) || m_workers.stopRequested())
    return StartResult::refused();
  if (!speedMs(request.speed))
    return StartResult::refused(gbk("[挖掘速度]不能为空！"), gbk("提示"));
  if (!m_state.compareAndSet(RunState::Idle, RunState::Running)) return StartResult::refused();
  m_stoppedByUser.store(false);
  m_run = effectiveRequest(request);
  m_header = MiningHeader(m_run.keyword, m_endpoints.maker);
  {
    // The file and tally state is shared with the worker threads, so it is reset under their
    // locks.
    std::lock_guard lock(m_fileMutex);
    m_refused.reset();
    m_unsaved = 0;
  }
  {
    std::lock_guard lock(m_tallyMutex);
    m_tally.clear();
  }
  m_values.set(kProgressName, gbk("正在开始挖掘..."));
  m_progress.begin(0, m_run.keyword);
  // The list starts from the keyword and filters every offered phrase by the run's options and
  // line limit.
  m_list.reset(m_run.keyword,
               MiningFilter{m_run.keyword, m_run.supplement, m_run.mustHaveKeyword,
                            m_run.mustHaveSupplement, m_run.removeDuplicates, m_run.lineLimit});

  // A list a killed run was appending to loses the half-written chunk before anything is added.
  if (const auto folder = ensureKeywordsFolder()) restoreInterruptedAppends(*folder);
  const std::filesystem::path first = resultFile(1);
  std::filesystem::path met;
  // A first file that cannot be created does not stop the run; the refusal is kept for MiningDone
  // to report.
  if (const int error = createResultFile(first, m_header, &met)) {
    std::lock_guard lock(m_fileMutex);
    m_refused = WriteRefused{met, error};
  }

  m_workers.beginRun();
  m_chain.store(1);
  if (const auto source = nextSource(std::nullopt)) {
    startSource(*source);
  } else {
    // The completion step runs where a source worker would run it (its message is modal).
    m_workers.spawn([this] { MiningDone(); });
  }
  return StartResult::started();
}

// Searches from the index after AFTER: with sources on at indexes 0 and 2, after the first source
// it returns the one at index 2.
std::optional<MiningSource> KeywordMiner::nextSource(std::optional<MiningSource> after) const {
  const std::size_t from = after ? indexOf(*after) + 1 : 0;
  for (std::size_t i = from; i < kMiningSourceCount; ++i)
    if (m_run.sources[i]) return kMiningSourceOrder[i];
  return std::nullopt;
}

void KeywordMiner::startSource(MiningSource source) {
  m_workers.spawn([this, source] { MineSource(source); });
}

bool KeywordMiner::keepGoing() const {
  return !m_workers.stopRequested() && m_state.is(RunState::Running);
}

std::string KeywordMiner::progressText(std::string_view line, std::size_t count) const {
  return gbk("正在挖掘[") + std::string(line) + gbk("]相关长尾词...(共") + std::to_string(count) +
         gbk("个结果)");
}

// Waits out the speed pause but returns at once when the run stops or a shutdown is asked; a
// duration of zero or less does not wait.
void KeywordMiner::pause(std::chrono::milliseconds duration) {
  if (duration.count() <= 0) return;
  std::unique_lock lock(m_pauseMutex);
  m_pauseWake.wait_for(lock, duration, [this] { return !keepGoing(); });
}

// The list grows while it is walked; its size is read again on each pass, so phrases added by this
// loop are mined by it too.
void KeywordMiner::MineSource(MiningSource source) {
  m_values.set(kProgressName, gbk("正在挖掘[") + m_run.keyword + gbk("]相关长尾词..."));
  const PageFetcher fetcher(m_http, m_workers.cancelFlag());
  const std::string firstQuery =
      m_run.supplement.empty() ? m_run.keyword : m_run.keyword + "+" + m_run.supplement;
  const int speed = speedMs(m_run.speed).value_or(0);

  // Google's layout is read from its first page, which also serves line 0 (both layouts' lookups
  // ask the same address).
  GoogleLayout layout = GoogleLayout::Styled;
  std::optional<LookupReply> googleFirst;
  std::optional<Outcome> googleFirstFailed;
  if (source == MiningSource::Google) {
    googleFirst.emplace();
    googleFirstFailed = m_endpoints.googleStyled.fetch(fetcher, {{}, firstQuery}, *googleFirst);
    layout = DetectGoogleLayout(m_endpoints, googleFirst->page);
  }

  // Without duplicate removal a line comes back whenever a page offers it again; asking it again
  // would feed the list for ever, so each text is asked once per source.
  std::unordered_set<std::string> asked;
  for (std::size_t i = 0; i < m_list.size(); ++i) {
    if (!keepGoing()) break;
    const std::string line = m_list.line(i);
    if (!asked.insert(line).second) continue;
    m_values.set(kProgressName, progressText(line, m_list.size()));
    m_progress.set(static_cast<int>(i), static_cast<int>(m_list.size()), line);
    // The list's first entry is asked as the keyword joined to the supplement by a plus sign.
    const LookupInput input{{}, i == 0 ? firstQuery : line};
    for (const Lookup* lookup : sourceLookups(source, m_endpoints, layout)) {
      LookupReply had;
      Outcome outcome;
      // The prefetched Google page serves only the first lookup of the first entry: its failure is
      // taken as it is, else the lookup settles on that page, and the reset makes later lookups
      // fetch again.
      if (i == 0 && googleFirst) {
        had = std::move(*googleFirst);
        outcome =
            googleFirstFailed ? std::move(*googleFirstFailed) : lookup->settle(fetcher, had, input);
        googleFirst.reset();
      } else {
        outcome = lookup->run(fetcher, input, &had);
      }
      count(*lookup, outcome);
      // Only a page of the source's own form offers phrases.
      if (!outcome.has()) continue;
      for (const std::string& found : PhrasesOf(*lookup, had.page)) {
        const std::string phrase = usablePhrase(found);
        if (phrase.empty()) continue;
        // A count of 0 means the list took nothing; otherwise it is used as the list's size after
        // the phrase.
        const std::size_t count = m_list.offer(phrase);
        if (count == 0) continue;
        m_values.set(kProgressName, progressText(line, count));
        SaveMiningChunk(count);
        // Reaching the line limit halts the run; the line loop ends at its next keepGoing check.
        if (m_run.lineLimit > 0 && count >= m_run.lineLimit) halt();
      }
    }
    pause(std::chrono::milliseconds(speed));
  }

  // The next source's worker is counted in the chain before this one leaves it, so the count
  // cannot reach zero between them.
  if (keepGoing()) {
    if (const auto next = nextSource(source)) {
      m_chain.fetch_add(1);
      startSource(*next);
    }
  }
  MiningDone();
}

// Tallies per lookup name: successful outcomes add to values, and every other outcome adds to a
// per-reason count kept in first-seen order. Outcomes of a cancelled run are not counted.
void KeywordMiner::count(const Lookup& lookup, const Outcome& outcome) {
  if (m_workers.runCancelled()) return;
  std::string what;
  switch (outcome.kind) {
    case Outcome::Kind::Value:
      break;
    case Outcome::Kind::None:
      what = gbk("没有结果");
      break;
    case Outcome::Kind::Changed:
      // The line names the lookup already; the request log keeps the full reason.
      what = gbk("页面结构已变化");
      break;
    case Outcome::Kind::Verification:
    case Outcome::Kind::Failed:
    case Outcome::Kind::Refused:
      what = outcome.reason();
      break;
  }
  std::lock_guard lock(m_tallyMutex);
  auto it = std::find_if(m_tally.begin(), m_tally.end(),
                         [&](const LookupTally& t) { return t.lookup == lookup.name(); });
  if (it == m_tally.end()) {
    const LookupEntry* entry = lookup.entry();
    // The title is the lookup entry's own when it has one, else the lookup's name.
    m_tally.push_back({lookup.name(),
                       entry && !entry->title.empty() ? utf8ToNarrow(entry->title) : lookup.name(),
                       0,
                       {}});
    it = std::prev(m_tally.end());
  }
  if (outcome.has()) {
    ++it->values;
    return;
  }
  auto other = std::find_if(it->others.begin(), it->others.end(),
                            [&](const auto& o) { return o.first == what; });
  if (other == it->others.end())
    it->others.emplace_back(std::move(what), 1);
  else
    ++other->second;
}

std::vector<LookupTally> KeywordMiner::tally() const {
  std::lock_guard lock(m_tallyMutex);
  return m_tally;
}

// One line per lookup that had at least one outcome without a value, listing each reason with its
// count and then the values count when it is nonzero.
std::vector<std::string> KeywordMiner::outcomeReport() const {
  std::vector<std::string> lines;
  for (const LookupTally& t : tally()) {
    if (t.others.empty()) continue;
    std::string line = t.title + gbk("：");
    for (std::size_t i = 0; i < t.others.size(); ++i) {
      if (i > 0) line += gbk("，");
      line += t.others[i].first + " " + std::to_string(t.others[i].second) + gbk(" 次");
    }
    if (t.values > 0) line += gbk("（有数据 ") + std::to_string(t.values) + gbk(" 次）");
    lines.push_back(std::move(line));
  }
  return lines;
}

// True only when something was tallied and no lookup got a value.
bool KeywordMiner::learnedNothing() const {
  const std::vector<LookupTally> all = tally();
  return !all.empty() &&
         std::none_of(all.begin(), all.end(), [](const LookupTally& t) { return t.values > 0; });
}

// Appends list lines FIRST to LAST to the file named for LAST; lines that cannot be written are
// counted as unsaved and the refusal is kept.
void KeywordMiner::writeLines(std::size_t first, std::size_t last) {
  const std::vector<std::string> lines = m_list.lines(first, last);
  const std::filesystem::path file = resultFile(last);
  std::lock_guard lock(m_fileMutex);
  std::filesystem::path met;
  if (const int error = appendResultLines(file, m_header, lines, &met)) {
    m_refused = WriteRefused{met, error};
    m_unsaved += lines.size();
  }
}

void KeywordMiner::SaveMiningChunk(std::size_t count) {
  if (count % kMiningChunkLines != 0) return;
  writeLines(count - kMiningChunkLines, count);
}

// Only the last worker of the chain gets past this check; it writes what no chunk covered,
// reports, and returns the state to Idle.
void KeywordMiner::MiningDone() {
  if (m_chain.fetch_sub(1) != 1) return;
  const std::size_t count = m_list.size();
  const std::size_t from = count / kMiningChunkLines * kMiningChunkLines;
  if (from < count) {
    writeLines(from, count);
  } else {
    // The file the final write goes to exists with its header even when no line is left.
    std::lock_guard lock(m_fileMutex);
    const std::filesystem::path file = resultFile(count);
    std::filesystem::path met;
    if (const int error = appendResultLines(file, m_header, {}, &met))
      m_refused = WriteRefused{met, error};
  }
  const std::optional<WriteRefused> refused = lastWriteRefused();
  const std::string text =
      m_stoppedByUser.load() ? stoppedText(count)
                             : completionText(count, unsavedLines(), refused ? refused->error : 0);
  // A write refusal is shown as a tip even when the run was stopped.
  if (refused) m_ui.showTip(utf8ToNarrow(refused->message()));
  // A source that gave nothing is told, not left to look like one without suggestions (the
  // request log holds each failed or changed request).
  const std::vector<std::string> report =
      m_workers.stopRequested() ? std::vector<std::string>() : outcomeReport();
  if (!report.empty()) {
    std::string tip;
    for (const std::string& line : report) tip += (tip.empty() ? "" : "\n") + line;
    m_ui.showTip(tip);
  }
  // The modal message is skipped once the workers' stop has been requested.
  if (!m_workers.stopRequested()) m_ui.messageBox(text, gbk("提示"));
  m_values.set(kProgressName, text);
  m_progress.end();
  // Idle is set last, so waitIdle returns only after the results are written and reported.
  m_state.set(RunState::Idle);
}

// Asks every worker to stop, wakes any worker in pause, then joins them all; the destructor calls
// it too.
void KeywordMiner::shutdown() {
  m_workers.requestStop();
  { std::lock_guard lock(m_pauseMutex); }
  m_pauseWake.notify_all();
  m_workers.joinAll();
}

bool KeywordMiner::waitIdle(int timeoutMs) const {
  return m_state.waitFor(RunState::Idle, timeoutMs);
}

}  // namespace veltor
