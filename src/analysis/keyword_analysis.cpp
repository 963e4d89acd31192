/*
 * Runs one keyword analysis on a worker thread, in two phases, over the shared grid and value
 * board. start moves the state from Idle to Running and spawns AnalysisWorker. The worker clears
 * the rows, lists the result entries in phaseA, measures each listed site in phaseB, and only then
 * returns the state to Idle. requestStop moves Running to Stopping and cancels the run's fetches,
 * and phaseB checks both between rows. Every fetch goes through fetcher(), which carries the
 * worker group's cancel flag.
 */
#include "analysis/keyword_analysis.h"

#include "fetch/extract.h"
#include "fetch/page_fetcher.h"
#include "platform/charset.h"
#include "platform/request_log.h"

#include <optional>
#include "services/service_hosts.h"

namespace veltor {

namespace {

// kOff fills a measure column whose switch is off, so an unmeasured cell reads differently from a
// zero or a failed one.
constexpr std::string_view kOff = "--";
// What a cell shows where its markers were not in the entry (as TextBetween and CountBetween).
constexpr std::string_view kTextAbsent = "Not Found!";
constexpr std::string_view kCountAbsent = "X";

// Strips only spaces, tabs, carriage returns and newlines from both ends: "  a.com/ \n" becomes
// "a.com/".
std::string trimmed(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return std::string(text);
}

// A field of one entry, or what the cell shows without it.
std::string fieldOr(const Lookup& lookup, std::string_view entry, std::string_view name,
                    const LookupInput& input, std::string_view absent) {
  return lookup.field(entry, name, input).value_or(std::string(absent));
}

}  // namespace

// Each lookup is bound once by its host key; the analysis keeps its copy const for its lifetime.
AnalysisEndpoints AnalysisEndpoints::build(const ServiceHosts& hosts) {
  AnalysisEndpoints e;
  e.baiduList = Lookup(hosts, "baidu.analysis");
  e.googleList = Lookup(hosts, "google.analysis");
  e.baiduSiteEntry = Lookup(hosts, "baidu.analysis_site");
  e.baiduSite = Lookup(hosts, "baidu.site");
  e.googleSite = Lookup(hosts, "google.site");
  e.pageRank = Lookup(hosts, "pagerank.rank");
  e.alexaRank = Lookup(hosts, "alexa.rank");
  return e;
}

// "a.com/" has its first slash at 5 and a size of 6, so it is a home page; "a.com/x" and "a.com"
// are not.
bool IsHomePage(std::string_view address) {
  const std::size_t slash = address.find('/');
  if (address.empty()) return true;
  return slash != std::string_view::npos && slash + 1 == address.size();
}

// "a.com/x/y" gives "a.com". An address without a slash, such as "Not Found!", gives an empty
// site, which phaseB still looks up.
std::string SiteOf(std::string_view address) {
  const std::size_t slash = address.find('/');
  return slash == std::string_view::npos ? std::string() : std::string(address.substr(0, slash));
}

KeywordAnalysis::KeywordAnalysis(HttpClient& http, AnalysisEndpoints endpoints)
    : m_http(http), m_endpoints(std::move(endpoints)), m_state(RunState::Idle) {
  m_grid.setHeader(header());
  // The labels start with their captions alone; phaseA later appends the numbers.
  m_values.set("kwa_total", gbk("搜索结果数："));
  m_values.set("kwa_rcount", gbk("首页数目："));
  m_values.set("kwa_scount", gbk("百度数目："));
}

KeywordAnalysis::~KeywordAnalysis() { shutdown(); }

const std::vector<std::string>& KeywordAnalysis::labelNames() {
  static const std::vector<std::string> names = {"kwa_total", "kwa_rcount", "kwa_scount"};
  return names;
}

const std::vector<std::string>& KeywordAnalysis::header() {
  static const std::vector<std::string> texts = {gbk("序号"),     gbk("网址"),     gbk("标题"),
                                                 gbk("描述"),     gbk("百度收录"), gbk("百度快照"),
                                                 gbk("谷歌收录"), gbk("谷歌PR"),   "Alexa"};
  return texts;
}

const std::vector<int>& KeywordAnalysis::columnWidths() {
  static const std::vector<int> widths = {28, 88, 88, 128, 58, 58, 58, 58, 58};
  return widths;
}

static_assert(RunControl<KeywordAnalysis, AnalysisRequest>);

// After a shutdown every start is refused. Otherwise the compare-and-set admits a run only from
// Idle, so two quick clicks cannot spawn two workers. The request is copied into the worker's
// closure, so later edits of the inputs do not reach it.
StartResult KeywordAnalysis::start(const AnalysisRequest& request) {
  if (m_workers.stopRequested()) return StartResult::refused();
  if (!m_state.compareAndSet(RunState::Idle, RunState::Running)) return StartResult::refused();
  m_workers.beginRun();
  m_workers.spawn([this, request] { AnalysisWorker(request); });
  return StartResult::started();
}

// Only Running can stop; from Idle or Stopping nothing changes and false is returned.
bool KeywordAnalysis::requestStop() {
  if (!m_state.compareAndSet(RunState::Running, RunState::Stopping)) return false;
  m_workers.cancelRun();
  return true;
}

PageFetcher KeywordAnalysis::fetcher() const { return PageFetcher(m_http, m_workers.cancelFlag()); }

// The state returns to Idle last, after the progress ends, so no new start can clear the grid
// while this worker still writes to it.
void KeywordAnalysis::AnalysisWorker(AnalysisRequest request) {
  m_grid.clearRows();
  phaseA(request);
  phaseB(request);
  m_progress.end();
  m_state.set(RunState::Idle);
}

void KeywordAnalysis::phaseA(const AnalysisRequest& request) {
  const bool baidu = request.engine == AnalysisEngine::Baidu;
  const Lookup& list = baidu ? m_endpoints.baiduList : m_endpoints.googleList;
  const LookupInput input{{}, request.keyword};
  LookupReply had;
  const Outcome outcome = list.run(fetcher(), input, &had);
  const std::string totalCaption = gbk("搜索结果数：");
  const std::string homesCaption = gbk("首页数目：");
  const std::string ownCaption = gbk(baidu ? "百度数目：" : "谷歌数目：");
  // A list that was not read counts nothing: its figures are "X" with the reason, never 0.
  if (!outcome.has() && outcome.kind != Outcome::Kind::None) {
    const std::string why = outcome.reason();
    m_values.setAbsent("kwa_total", why, totalCaption + std::string(kCountAbsent));
    m_values.setAbsent("kwa_rcount", why, homesCaption + std::string(kCountAbsent));
    m_values.setAbsent("kwa_scount", why, ownCaption + std::string(kCountAbsent));
    return;
  }
  // A reply of kind None without data counts as an empty list. The total is "0", there are no
  // entries, and both counts come out 0 rather than "X".
  if (outcome.has()) {
    // The total is read from the whole page. When it is missing, its reason comes from the current
    // request trail.
    const std::optional<std::string> total = list.field(had.page, "total", input);
    if (total)
      m_values.set("kwa_total", totalCaption + *total);
    else
      m_values.setAbsent("kwa_total", missingReason(RequestTrail::current()),
                         totalCaption + std::string(kCountAbsent));
  } else {
    m_values.set("kwa_total", totalCaption + "0");
  }

  const std::vector<std::string> entries =
      outcome.has() ? list.entries(had.page) : std::vector<std::string>();
  int homes = 0;
  int own = 0;
  int k = 0;
  for (const std::string& entry : entries) {
    // Each row is sized to every column; the cells phaseB fills stay empty until it reaches the
    // row.
    std::vector<std::string> row(AnalysisColumnCount);
    row[Number] = std::to_string(++k);
    row[Address] = trimmed(fieldOr(list, entry, "address", input, kTextAbsent));
    // The home count uses the trimmed address, so surrounding whitespace does not hide a home
    // page.
    if (IsHomePage(row[Address])) ++homes;
    // The list's "own" field: the entry's address is one of the engine's own pages.
    if (list.field(entry, "own", input)) ++own;
    // In Google mode the title, description and snapshot stay empty here; phaseB fills them from a
    // Baidu search for the site.
    if (baidu) {
      // The snapshot date follows the entry's own address.
      const LookupInput at{row[Address], request.keyword};
      row[Title] = fieldOr(list, entry, "title", at, kTextAbsent);
      row[Description] = fieldOr(list, entry, "description", at, kTextAbsent);
      row[BaiduSnapshot] = fieldOr(list, entry, "snapshot", at, kCountAbsent);
    }
    m_grid.appendRow(std::move(row));
  }
  m_values.set("kwa_rcount", homesCaption + std::to_string(homes));
  m_values.set("kwa_scount", ownCaption + std::to_string(own));
}

void KeywordAnalysis::phaseB(const AnalysisRequest& request) {
  const AnalysisEndpoints& e = m_endpoints;
  const PageFetcher f = fetcher();
  // Only the rows phaseA appended are measured; the count is fixed before the loop.
  const int rows = m_grid.rowCount();
  m_progress.begin(rows);
  for (int r = 0; r < rows; ++r) {
    if (m_workers.runCancelled()) break;
    const std::string s = SiteOf(m_grid.cell(r, Address));
    const LookupInput site{s};
    m_progress.working(s);
    if (request.engine == AnalysisEngine::Google) {
      LookupReply had;
      const Outcome searched = e.baiduSiteEntry.run(f, site, &had);
      std::vector<std::string> entries;
      if (searched.has()) entries = e.baiduSiteEntry.entries(had.page);
      // Only the first entry of the site search is used; with no entries, all three cells show
      // their absent texts.
      const std::string first = entries.empty() ? std::string() : entries.front();
      const auto cell = [&](std::string_view name, std::string_view absent) {
        return entries.empty() ? std::string(absent)
                               : fieldOr(e.baiduSiteEntry, first, name, site, absent);
      };
      m_grid.setCell(r, Title, cell("title", kTextAbsent));
      m_grid.setCell(r, Description, cell("description", kTextAbsent));
      m_grid.setCell(r, BaiduSnapshot, cell("snapshot", kCountAbsent));
    }
    // The argument of shown is the text the cell falls back to: "0" for both index counts and
    // Alexa, "X" for PageRank.
    m_grid.setCell(r, BaiduIndex,
                   request.baiduIndex ? e.baiduSite.run(f, site).shown("0") : std::string(kOff));
    m_grid.setCell(r, GoogleIndex,
                   request.googleIndex ? e.googleSite.run(f, site).shown("0") : std::string(kOff));
    m_grid.setCell(r, PageRankColumn,
                   request.pageRank ? e.pageRank.run(f, site).shown("X") : std::string(kOff));
    m_grid.setCell(r, AlexaRank,
                   request.alexa ? e.alexaRank.run(f, site).shown("0") : std::string(kOff));
    m_progress.step();
    // The state is checked after the row, so a row once begun has all its cells written even when
    // a stop cancelled its fetches.
    if (!m_state.is(RunState::Running)) break;
  }
}

// The group is stopped and joined, so no worker writes the grid after this returns; the destructor
// calls it too.
void KeywordAnalysis::shutdown() {
  m_workers.requestStop();
  m_workers.joinAll();
}

// Waits up to timeoutMs for the state to reach Idle and reports whether it did.
bool KeywordAnalysis::waitIdle(int timeoutMs) const {
  return m_state.waitFor(RunState::Idle, timeoutMs);
}

}  // namespace veltor
