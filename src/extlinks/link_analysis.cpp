/*
 * Runs the backlink analysis on a worker thread and builds the grid's two views from the cache
 * file. start moves the shared state from idle to running and spawns LinkAnalysisWorker. The
 * worker fetches result pages 100 at a time and counts the linking pages of each domain in an
 * in-memory INI editor. When a page was read, it replaces LCache.dat whole; it then rebuilds the
 * domain list and publishes its totals under m_mutex before it goes idle and wakes waitIdle.
 * showDomainList and openEntry rebuild m_grid from the file under m_viewMutex, and m_remembered
 * carries the opened domain back so the domain list can select it again.
 */
#include "extlinks/link_analysis.h"

#include "core/ui_bridge.h"
#include "fetch/page_fetcher.h"
#include "platform/charset.h"
#include "platform/ini_file.h"
#include "services/service_hosts.h"

#include <chrono>
#include <cstdio>

namespace veltor {
namespace {

// This section holds CacheTime and one count key per domain. usableDomain rejects a domain equal
// to it, ignoring ASCII case, so the statistics section cannot be taken for a domain's links.
constexpr std::string_view kStatistics = "Statistics";
// Stands for "=" inside keys, because an INI key ends at "=".
constexpr std::string_view kEqual = "{$equal}";
constexpr int kDefaultWidth = 64;
constexpr int kEntryWidth = 500;
constexpr int kCountWidth = 58;
// The explorer serves the first 1000 results; a page that offers more is not followed further.
constexpr int kLastOffset = 1000;

// Replaces left to right without overlap; for example "a=b=c" with "=" becomes
// "a{$equal}b{$equal}c".
std::string replaceAll(std::string_view text, std::string_view from, std::string_view to) {
  std::string out;
  std::size_t start = 0;
  for (std::size_t at = text.find(from); at != std::string_view::npos;
       at = text.find(from, start)) {
    out.append(text.substr(start, at - start));
    out.append(to);
    start = at + from.size();
  }
  out.append(text.substr(start));
  return out;
}

// A domain that can name a section of the cache: a bold text that is not empty, holds no bracket
// and does not stand for the section of the counts.
bool usableDomain(std::string_view domain) {
  // "Not Found!" is the placeholder that readPage puts in for a missing field, so such entries are
  // skipped. A bracket would break a section name.
  return !domain.empty() && domain != "Not Found!" &&
         domain.find_first_of("[]") == std::string_view::npos &&
         asciiLower(domain) != asciiLower(kStatistics);
}

}  // namespace

LinkAnalysis::LinkAnalysis(HttpClient& http, Lookup inlinks, UiBridge& ui,
                           std::filesystem::path dataDir)
    : m_http(http),
      m_inlinks(std::move(inlinks)),
      m_ui(ui),
      m_dataDir(std::move(dataDir)),
      m_state(RunState::Idle) {
  // The changes from setting up the empty domain list are taken and dropped, and the initial tip
  // likewise, so listeners start from a board with nothing pending.
  m_grid.setHeader({gbk("序号"), gbk("域名"), gbk("数量")});
  m_grid.clearRows();
  m_grid.takeChanges();
  m_values.set("elaTips", initialTip());
  m_values.takeChanges();
}

LinkAnalysis::~LinkAnalysis() { shutdown(); }

Lookup LinkAnalysis::inlinksFrom(const ServiceHosts& hosts) {
  return Lookup(hosts, "yahoo.inlinks");
}

const std::string& LinkAnalysis::initialTip() {
  return gbk("Veltor将为你分析网站所有外部链接的前1000条");
}

// tm_year counts from 1900 and tm_mon from 0. Month, day and hour are not padded, while minutes
// and seconds always take two digits.
std::string LinkAnalysis::dateTimeText(const std::tm& when) {
  char text[64];
  std::snprintf(text, sizeof text, "%d-%d-%d %d:%02d:%02d", when.tm_year + 1900, when.tm_mon + 1,
                when.tm_mday, when.tm_hour, when.tm_min, when.tm_sec);
  return text;
}

// For example "a=1" becomes "a{$equal}1"; decodeAddress turns it back.
std::string LinkAnalysis::encodeAddress(std::string_view address) {
  return replaceAll(address, "=", kEqual);
}

std::string LinkAnalysis::decodeAddress(std::string_view key) {
  return replaceAll(key, kEqual, "=");
}

static_assert(RunControl<LinkAnalysis, LinkAnalysisRequest>);

StartResult LinkAnalysis::start(const LinkAnalysisRequest& request) {
  {
    std::lock_guard lock(m_mutex);
    // A run that is still ending, or a group asked to stop, refuses a new start.
    if (m_active || m_workers.stopRequested()) return StartResult::refused();
    // Moving Idle to Running in one atomic compare-and-set keeps two starts from both passing.
    if (!m_state.compareAndSet(RunState::Idle, RunState::Running)) return StartResult::refused();
    m_active = true;
    // Cleared so that lastWriteRefused reports only the newest run.
    m_refused.reset();
  }
  m_workers.beginRun();
  // The site is moved into the worker's closure, so the request itself need not outlive the call.
  m_workers.spawn([this, site = request.site]() mutable { LinkAnalysisWorker(std::move(site)); });
  return StartResult::started();
}

bool LinkAnalysis::requestStop() {
  // Only a running run becomes stopping. cancelRun sets the cancel flag that the worker's fetcher
  // holds, which cuts its current request.
  if (m_state.compareAndSet(RunState::Running, RunState::Stopping)) {
    m_workers.cancelRun();
    return true;
  }
  // True when a stop is already under way, false when idle.
  return m_state.is(RunState::Stopping);
}

bool LinkAnalysis::running() const {
  std::lock_guard lock(m_mutex);
  return m_active;
}

bool LinkAnalysis::waitIdle(int timeoutMs) const {
  std::unique_lock lock(m_mutex);
  // The predicate guards against spurious wakes. The result is false when the timeout passes while
  // a run is still active.
  return m_ended.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return !m_active; });
}

// Also called by the destructor. WorkerGroup is the last member, so the worker is joined before
// the other members go.
void LinkAnalysis::shutdown() {
  m_workers.requestStop();
  m_workers.joinAll();
}

std::vector<LinkAnalysis::Link> LinkAnalysis::readPage(const Lookup& inlinks, std::string_view page,
                                                       bool& hasNext) {
  const LookupInput none;
  // A next page is offered exactly when the page's section has a "next" field.
  hasNext = inlinks.field(inlinks.section(page), "next", none).has_value();
  std::vector<Link> links;
  for (const std::string& entry : inlinks.entries(page)) {
    // A missing address or domain becomes "Not Found!", which usableDomain filters out later.
    links.push_back({inlinks.field(entry, "address", none).value_or("Not Found!"),
                     inlinks.field(entry, "domain", none).value_or("Not Found!")});
  }
  return links;
}

void LinkAnalysis::LinkAnalysisWorker(std::string site) {
  const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm local{};
  localtime_r(&now, &local);
  // The new cache is built in memory and replaces LCache.dat whole at the end.
  IniFile::Editor cache;
  // Written first, so CacheTime is the first key of the section; cachedDomains relies on this when
  // it drops the first pair.
  cache.writeString(kStatistics, "CacheTime", dateTimeText(local));
  const PageFetcher fetcher(m_http, m_workers.cancelFlag());
  m_progress.begin(0, site);
  int found = 0;
  bool replied = false;
  std::string why;
  // B is the offset of each result page: 1, 101, 201, and so on. The test below stops after the
  // page at 901, because 901 + 100 > 1000, so at most ten pages are read.
  for (int b = 1;; b += 100) {
    LookupReply had;
    const Outcome outcome = m_inlinks.run(fetcher, {site, {}, std::to_string(b)}, &had);
    // Only a page of the explorer's own form counts as a reply: a changed or verification page
    // must not replace the analysis before with an empty one.
    // The service's own "no links" notice (an override may name one) is an empty analysis.
    if (outcome.kind == Outcome::Kind::None) {
      // The service's "no links" notice counts as a reply, so an empty analysis replaces the old
      // one.
      replied = true;
      break;
    }
    if (!outcome.has()) {
      // The reason is kept only when nothing was read yet and the run was not cancelled. A failure
      // on a later page therefore leaves the run counted as read, and a stop leaves WHY empty.
      if (!replied && !m_workers.runCancelled()) why = outcome.reason();
      break;
    }
    replied = true;
    bool hasNext = false;
    const std::vector<Link> links = readPage(m_inlinks, had.page, hasNext);
    for (std::size_t i = 0; i < links.size(); ++i) {
      const Link& link = links[i];
      if (!usableDomain(link.domain)) continue;
      // A missing key reads as "0". A domain seen three times ends at "3", and a repeated address
      // counts again while staying a single key of the domain's section.
      const long long count =
          std::strtoll(cache.readString(kStatistics, link.domain, "0").c_str(), nullptr, 10);
      cache.writeString(kStatistics, link.domain, std::to_string(count + 1));
      cache.writeString(link.domain, encodeAddress(link.address), "0");
      ++found;
      // Entries are numbered by offset plus index, skipped entries included; for example the third
      // entry of the page at 101 shows 103.
      m_values.set("elaTips",
                   gbk("已分析") + std::to_string(b + static_cast<int>(i)) + gbk("个外部链接。"));
      m_progress.step(link.domain);
    }
    if (!hasNext || b + 100 > kLastOffset || !m_state.is(RunState::Running) ||
        m_workers.stopRequested())
      break;
  }
  m_progress.end();

  // A run that had no reply at all keeps the previous analysis.
  if (replied && !m_workers.stopRequested()) {
    // The editor built in memory replaces the whole file content in one update; a truthy result
    // means the write was refused.
    const WriteResult refused =
        IniFile(cacheFile()).update([&](IniFile::Editor& file) { file = std::move(cache); });
    if (refused) {
      {
        std::lock_guard lock(m_mutex);
        // Recorded under m_mutex for lastWriteRefused, and the user also gets a tip.
        m_refused = cacheFile();
      }
      m_ui.showTip("Unable to write to " + utf8ToNarrow(cacheFile().string()));
    }
  }
  // The list comes from the file on disk: the new one, or the old one when nothing was written.
  showDomainList();
  if (why.empty()) {
    m_values.set("elaTips", gbk("分析完成，共") + std::to_string(found) +
                                gbk("个外部链接。双击域名可查看详细链接列表。"));
  } else {
    // The grid shows the analysis before (or nothing): say so, and why this one gave none.
    const std::string made = cacheTime();
    m_values.set("elaTips", gbk("未能读取外部链接（") + why + gbk("），") +
                                (made.empty() ? gbk("没有以前的分析结果。")
                                              : gbk("列表为") + made + gbk("的分析结果。")));
  }
  {
    // Everything is published together, with m_active cleared, before the state goes idle and the
    // waiters are woken. waitIdle's predicate then sees a run that has ended.
    std::lock_guard lock(m_mutex);
    m_lastCount = found;
    m_lastRunRead = replied;
    m_lastReason = why;
    m_active = false;
  }
  m_state.set(RunState::Idle);
  m_ended.notify_all();
}

ElaView LinkAnalysis::view() const {
  std::lock_guard lock(m_mutex);
  return m_view;
}

std::vector<int> LinkAnalysis::columnWidths() const {
  std::lock_guard lock(m_mutex);
  // The count column is hidden in the link view.
  return {kDefaultWidth, kEntryWidth, m_view == ElaView::Links ? -1 : kCountWidth};
}

int LinkAnalysis::selectedRow() const {
  std::lock_guard lock(m_mutex);
  return m_selected;
}

bool LinkAnalysis::lastRunRead() const {
  std::lock_guard lock(m_mutex);
  return m_lastRunRead;
}

std::string LinkAnalysis::lastReason() const {
  std::lock_guard lock(m_mutex);
  return m_lastReason;
}

std::string LinkAnalysis::cacheTime() const {
  return IniFile(cacheFile()).readString(kStatistics, "CacheTime", "");
}

int LinkAnalysis::lastCount() const {
  std::lock_guard lock(m_mutex);
  return m_lastCount;
}

std::optional<std::filesystem::path> LinkAnalysis::lastWriteRefused() const {
  std::lock_guard lock(m_mutex);
  return m_refused;
}

std::vector<std::pair<std::string, std::string>> LinkAnalysis::cachedDomains(
    const std::filesystem::path& cache) {
  auto pairs = IniFile(cache).readSectionValues(kStatistics);
  // The first key is CacheTime.
  if (!pairs.empty()) pairs.erase(pairs.begin());
  return pairs;
}

std::vector<std::string> LinkAnalysis::cachedLinks(const std::filesystem::path& cache,
                                                   std::string_view domain) {
  std::vector<std::string> links = IniFile(cache).readSection(domain);
  // Keys come back in their stored form and are decoded to addresses, "{$equal}" back to "=".
  for (std::string& link : links) link = decodeAddress(link);
  return links;
}

void LinkAnalysis::showDomainList() {
  // Held for the whole rebuild so the worker's end and a click never interleave rows. m_mutex is
  // taken only briefly, for the view fields.
  std::lock_guard viewLock(m_viewMutex);
  const auto domains = cachedDomains(cacheFile());
  std::string remembered;
  {
    std::lock_guard lock(m_mutex);
    m_view = ElaView::Domains;
    remembered = m_remembered;
  }
  m_grid.setHeader({gbk("序号"), gbk("域名"), gbk("数量")});
  m_grid.clearRows();
  int selected = -1;
  int number = 0;
  for (const auto& [domain, count] : domains) {
    const std::string entry = "http://" + domain;
    const int row =
        m_grid.appendRow({std::to_string(++number), entry, count.empty() ? "0" : count});
    if (entry == remembered) selected = row;
  }
  std::lock_guard lock(m_mutex);
  m_selected = selected;
}

ElaOpened LinkAnalysis::openEntry(int row) {
  std::unique_lock viewLock(m_viewMutex);
  // The range check runs under the view lock, so the row cannot vanish before its cell is read.
  if (row < 0 || row >= m_grid.rowCount()) return ElaOpened::Nothing;
  const std::string entry = m_grid.cell(row, ElaEntry);
  if (view() == ElaView::Links) {
    // The view lock is released before openUrl, so the UI call does not hold it.
    viewLock.unlock();
    m_ui.openUrl(entry);
    return ElaOpened::OpenedLink;
  }
  std::string domain = entry;
  if (const auto at = domain.find("http://"); at != std::string::npos) domain.erase(at, 7);
  {
    std::lock_guard lock(m_mutex);
    m_view = ElaView::Links;
    m_remembered = entry;
  }
  // The link view has an empty third caption, and every row's count cell is empty.
  m_grid.setHeader({gbk("序号"), gbk("链接"), ""});
  m_grid.clearRows();
  int number = 0;
  for (const std::string& link : cachedLinks(cacheFile(), domain))
    m_grid.appendRow({std::to_string(++number), link, ""});
  return ElaOpened::ShowedLinks;
}

}  // namespace veltor
