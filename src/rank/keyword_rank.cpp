/*
 * Asks each domain-and-keyword pair's position on the switched-on engines and fills the grid with
 * the answers. start() trims the two lists, lays one grid row per kept pair (every keyword of the
 * first domain, then the next domain) and spawns two workers. Each worker walks every row but asks
 * only the engines whose profile names its index. rowPassed() counts how many workers have passed
 * each row and reports rows strictly in grid order once both have: to the recorder and to the row
 * callback. The worker that finishes last flushes any rows left, closes the record, ends the
 * progress and sets the state back to Idle.
 */
#include "rank/keyword_rank.h"
#include "rank/rank_keys.h"

#include "config/config_store.h"
#include "core/text_list.h"
#include "fetch/extract.h"
#include "fetch/page_fetcher.h"
#include "platform/charset.h"
#include "services/result_position.h"
#include "services/service_hosts.h"

namespace veltor {

namespace {

// The number of passes a row needs before it is reported. It also sizes the countdown, and there
// is one RankWorker per index, 0 and 1.
constexpr int kWorkerCount = 2;

// One config key per engine, indexed by RankEngine like the switches.
constexpr const std::array<const ConfigEntry*, kRankEngineCount>& kSwitchKeys = kRankKeys;

std::size_t index(RankEngine engine) { return static_cast<std::size_t>(engine); }

}  // namespace

KeywordRank::KeywordRank(HttpClient& http, const ServiceHosts& hosts)
    : m_http(http),
      m_lookups(rankLookups(hosts)),
      m_table(RankColumnCount),
      m_state(RunState::Idle) {
  // The header is taken as already seen, so it is not left waiting as a change for the first
  // reader.
  m_table.setHeader(rankHeader());
  m_table.takeChanges();
  setSwitches(resetSwitches());
}

// Joins the workers before any member they use is destroyed.
KeywordRank::~KeywordRank() { shutdown(); }

void KeywordRank::setSwitch(RankEngine engine, bool on) { m_switches[index(engine)].store(on); }

bool KeywordRank::switchOn(RankEngine engine) const { return m_switches[index(engine)].load(); }

void KeywordRank::setSwitches(const RankSwitches& switches) {
  for (std::size_t i = 0; i < kRankEngineCount; ++i) m_switches[i].store(switches[i]);
}

RankSwitches KeywordRank::switches() const {
  RankSwitches out{};
  for (std::size_t i = 0; i < kRankEngineCount; ++i) out[i] = m_switches[i].load();
  return out;
}

static_assert(RunControl<KeywordRank, RankRequest>);

StartResult KeywordRank::start(const RankRequest& typed) {
  if (!m_state.is(RunState::Idle)) return StartResult::refused();
  // A blank line of a memo is no domain or keyword to ask about.
  const auto items = [](const std::vector<std::string>& lines) {
    std::vector<std::string> out;
    for (const std::string& line : lines)
      if (const std::string_view item = trimBlanks(line); !item.empty()) out.emplace_back(item);
    return out;
  };
  // A typed list {"a.com", "", " b.com "} becomes {"a.com", "b.com"}, so an all-blank memo counts
  // as empty below.
  const RankRequest request{items(typed.domains), items(typed.keywords), typed.keep};
  if (request.domains.empty())
    return StartResult::refused(gbk("请输入查询的域名！"), gbk("提示"), "in_kwpdm");
  if (request.keywords.empty())
    return StartResult::refused(gbk("请输入查询的关键词！"), gbk("提示"), "in_kwpw");

  // With 2 domains and 3 keywords (no keep), rows 0-2 hold the first domain and rows 3-5 the
  // second.
  m_table.clearRows();
  for (const auto& domain : request.domains)
    for (const auto& keyword : request.keywords)
      if (!request.keep || request.keep(domain, keyword)) m_table.appendRow({domain, keyword});
  const int rows = m_table.rowCount();
  {
    // Both workers read these per-row vectors, so they are resized under the row mutex before
    // either worker exists.
    std::lock_guard lock(m_rowMutex);
    m_rowPasses.assign(static_cast<std::size_t>(rows), 0);
    m_addresses.assign(static_cast<std::size_t>(rows), {});
    m_nextRow = 0;
  }
  m_progress.begin(rows);
  // The second check closes the gap since the first: only one caller moves Idle to Running and
  // spawns workers.
  if (!m_state.compareAndSet(RunState::Idle, RunState::Running)) return StartResult::refused();
  // RankPageCache reads this in each worker, so it must be set before spawn.
  m_runDomains = request.domains;
  // Two finishes are counted down, so only the second RankWorkerDone call ends the run.
  m_countdown.reset(kWorkerCount);
  m_record.begin("rank");
  m_workers.beginRun();
  m_workers.spawn([this] { RankWorker(0); });
  m_workers.spawn([this] { RankWorker(1); });
  return StartResult::started();
}

bool KeywordRank::requestStop() {
  if (m_state.compareAndSet(RunState::Running, RunState::Stopping)) {
    m_workers.cancelRun();
    return true;
  }
  // A click while stopping changes nothing.
  return m_state.is(RunState::Stopping);
}

void KeywordRank::shutdown() {
  m_workers.requestStop();
  m_workers.joinAll();
}

bool KeywordRank::waitIdle(int timeoutMs) const {
  return m_state.waitFor(RunState::Idle, timeoutMs);
}

void KeywordRank::setRowFinished(std::function<void(int row)> callback) {
  std::lock_guard lock(m_rowMutex);
  m_rowFinished = std::move(callback);
}

void KeywordRank::RankWorker(int worker) {
  // Each worker has its own fetcher and page cache, so the two never share a cache.
  const PageFetcher fetcher(m_http, m_workers.cancelFlag());
  // Every domain of the list reads the same pages of a keyword: each is asked once a run.
  RankPageCache pages(m_runDomains);
  const int rows = m_table.rowCount();
  for (int row = 0; row < rows && !m_workers.runCancelled(); ++row) {
    bool read = false;
    LookupInput input;
    for (const auto& profile : rankProfiles()) {
      if (profile.worker != worker) continue;
      // A skipped engine leaves its cell empty, and rowFinished later treats that as not asked.
      // The row still counts as passed.
      if (!switchOn(profile.engine) || !m_state.is(RunState::Running)) continue;
      // The row's text is read only once some engine of this worker is asked for it.
      if (!read) {
        input.domain = m_table.cell(row, DomainColumn);
        input.keyword = m_table.cell(row, KeywordColumn);
        read = true;
      }
      const RankLookups& lookups = m_lookups[index(profile.engine)];
      std::string address;
      const Outcome position =
          pages.rank(fetcher, input.domain, lookups.first,
                     lookups.second ? &*lookups.second : nullptr, input, &address);
      // A fetch cut short by a stop or shutdown says nothing about the rank.
      if (m_workers.runCancelled()) break;
      if (!address.empty()) {
        std::lock_guard lock(m_rowMutex);
        m_addresses[static_cast<std::size_t>(row)][index(profile.engine)] = std::move(address);
      }
      // "X" when the domain is not among the entries (its reason says how many were read), and
      // when the pages said nothing of it (the reason its requests give).
      if (position.kind == Outcome::Kind::None && !position.cause.empty())
        m_table.setAbsent(row, profile.column, position.cause);
      else
        m_table.setCell(row, profile.column, position.valueOr());
    }
    if (m_workers.runCancelled()) break;
    // Passed even when none of this worker's engines were on: otherwise the other worker's answers
    // for the row would never be reported.
    rowPassed(row);
    // A stop leaves the rest unpassed; RankWorkerDone flushes them.
    if (!m_state.is(RunState::Running)) break;
  }
  RankWorkerDone();
}

void KeywordRank::RankWorkerDone() {
  // Only the last of the two workers gets past this.
  if (!m_countdown.finishOne()) return;
  // After a stop, the rows not yet reported are reported now, passed or not. After shutdown they
  // are not, so no callback runs while the owner is going away.
  if (!m_workers.stopRequested()) flushRows(true);
  m_record.finish(m_workers.runCancelled());
  m_progress.end();
  // Idle comes last, so waitIdle() returns only once every row has been reported and the record is
  // finished.
  m_state.set(RunState::Idle);
}

// Called with a worker's latest row. Example: worker 0 has passed rows 0-2 and worker 1 none, so
// the counts are [1,1,1]. When worker 1 passes row 0, the counts become [2,1,1], row 0 is
// reported, and m_nextRow goes from 0 to 1.
void KeywordRank::rowPassed(int row) {
  std::lock_guard lock(m_rowMutex);
  if (row < 0 || row >= static_cast<int>(m_rowPasses.size())) return;
  ++m_rowPasses[static_cast<std::size_t>(row)];
  const int before = m_nextRow;
  const int rows = static_cast<int>(m_rowPasses.size());
  while (m_nextRow < rows && m_rowPasses[static_cast<std::size_t>(m_nextRow)] >= kWorkerCount) {
    // The callback runs while m_rowMutex is held, so it must not call back into anything that
    // takes it.
    rowFinished(m_nextRow);
    ++m_nextRow;
  }
  // Rows done, and the domain of the next row (empty after the last).
  if (m_nextRow != before) m_progress.set(m_nextRow, rows, m_table.cell(m_nextRow, 0));
}

// ALL reports every remaining row regardless of its count; without it only rows both workers
// passed are reported.
void KeywordRank::flushRows(bool all) {
  std::lock_guard lock(m_rowMutex);
  const int rows = static_cast<int>(m_rowPasses.size());
  while (m_nextRow < rows &&
         (all || m_rowPasses[static_cast<std::size_t>(m_nextRow)] >= kWorkerCount)) {
    rowFinished(m_nextRow);
    ++m_nextRow;
  }
}

// Writes one record entry per answered engine cell of the row, then calls the row callback.
void KeywordRank::rowFinished(int row) {
  const std::vector<std::string> cells = m_table.row(row);
  if (cells.size() >= RankColumnCount) {
    for (const auto& profile : rankProfiles()) {
      // An empty cell was not asked (engine off, or the run stopped before it).
      const std::string& shown = cells[static_cast<std::size_t>(profile.column)];
      if (shown.empty()) continue;
      // The domain is stored in lowercase. An "X" carries no address, because no entry ranked.
      m_record.add({recordedLookup(profile), asciiLower(cells[DomainColumn]), cells[KeywordColumn],
                    shown, m_table.reason(row, profile.column),
                    shown == "X"
                        ? std::string()
                        : m_addresses[static_cast<std::size_t>(row)][index(profile.engine)]});
    }
  }
  if (m_rowFinished) m_rowFinished(row);
}

std::string KeywordRank::resultPageUrl(int row, int column) const {
  if (row < 0 || row >= m_table.rowCount()) return {};
  const std::string domain = m_table.cell(row, DomainColumn);
  // Domain column: the site's address built from the cell's text.
  if (column == DomainColumn) return "http://" + domain;
  for (const auto& profile : rankProfiles()) {
    // The keyword column matches no profile and falls through to empty.
    if (profile.column != column) continue;
    const Lookup& results = m_lookups[index(profile.engine)].first;
    return results.browseUrl({domain, m_table.cell(row, KeywordColumn)}, results.base());
  }
  return {};
}

const std::vector<std::string>& rankHeader() {
  // Domain, keyword, then the seven engines in grid column order.
  static const std::vector<std::string> header = {gbk("域名"), gbk("关键词"), gbk("百度"),
                                                  gbk("谷歌"), gbk("雅虎"),   gbk("搜狗"),
                                                  "soso",      gbk("必应"),   gbk("有道")};
  return header;
}

const std::vector<int>& rankColumnWidths() {
  static const std::vector<int> widths = {165, 125, 48, 48, 48, 48, 48, 48, 48};
  return widths;
}

const std::string& rankNotice() {
  static const std::string notice = [] {
    const char* lines[] = {"关键词排名查询说明：",    "百度查询前200名内；",
                           "谷歌查询前200名内；",     "雅虎查询前20名内；",
                           "搜狗查询前200名内；",     "SOSO查询前20名内；",
                           "必应查询前一页内；",      "有道查询前20名内；",
                           "谷歌英文查询前200名内；", "超出查询范围均返回结果“X”。"};
    std::string text;
    for (const char* line : lines) {
      // Joined with "\n\r"; no separator after the last line.
      if (!text.empty()) text += "\n\r";
      text += gbk(line);
    }
    return text;
  }();
  return notice;
}

// Only the first two engines of the seven are on.
RankSwitches resetSwitches() { return {true, true, false, false, false, false, false}; }

RankSwitches allSwitches(bool on) {
  RankSwitches switches{};
  switches.fill(on);
  return switches;
}

RankSwitches readRankSwitches(const ConfigValues& values) {
  RankSwitches switches{};
  // Each switch comes from the config key at the same engine index.
  for (std::size_t i = 0; i < kRankEngineCount; ++i) switches[i] = values.flag(*kSwitchKeys[i]);
  return switches;
}

void storeRankSwitches(ConfigValues& values, const RankSwitches& switches) {
  for (std::size_t i = 0; i < kRankEngineCount; ++i) values.setFlag(*kSwitchKeys[i], switches[i]);
}

void applyRankSettings(KeywordRank& rank, const LoadedSettings& settings) {
  rank.setSwitches(readRankSwitches(settings.values));
}

}  // namespace veltor
