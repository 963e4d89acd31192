/*
 * Harvests the outbound links of one site or a batch of sites into a grid, then checks each link
 * on several workers at once. start moves the state from Idle to Preparing and spawns
 * HarvestLinksWorker, which fetches each site's page and appends a site row (empty number cell)
 * followed by numbered rows for its links. startChecks then spawns two link-back workers and, as
 * the options ask, a Baidu/PageRank worker and a Google/Alexa worker. These all walk the same grid
 * rows and write their own columns. The last worker to call LinkWorkerDone records the rows, ends
 * the progress and returns the state to Idle; requestStop and shutdown cut fetches and wake
 * pauses.
 */
#include "links/link_check.h"
#include "links/link_keys.h"

#include "config/config_store.h"
#include "core/ui_bridge.h"
#include "fetch/extract.h"
#include "fetch/page_fetcher.h"
#include "platform/charset.h"
#include "platform/http_client.h"
#include "platform/regexp.h"
#include "platform/request_log.h"
#include "services/result_position.h"
#include "services/service_hosts.h"

namespace veltor {
namespace {

// Matches a whole anchor, from "<a" through its href to "</a>", lazily and across line breaks; the
// anchor's text stays in the match for anchorText.
const char16_t kAnchorPattern[] = uR"(<a((.|\n)*?)href\s*=\s*(\'|\")?((.|\n)*?)>((.|\n)*?)<\/a>)";
// Matches only as far as an http or https scheme and a dotted host of labels up to 63 characters
// each, so a match never reaches into the path.
const char16_t kAddressPattern[] =
    uR"(href\s*=\s*(\'|\")?(http|https):(\/\/|\\\\)[a-zA-Z0-9][-a-zA-Z0-9]{0,62}(\.[a-zA-Z0-9][-a-zA-Z0-9]{0,62})+\.?)";

// linkBackResult compares its result with noLink() by value to tell whether an anchor matched.
const std::string& noLink() { return gbk("无链接"); }
const std::string& crossLink() { return gbk("有交叉链接|"); }
const std::string& hasLink() { return gbk("有链接|"); }
// What the link-back column says of a page that could not be read: the time-out the column always
// named, or the failure itself (a refused connection is no time-out), as the request log says it.
std::string unreachable() {
  const RequestOutcome outcome = RequestTrail::current();
  // A recorded failure other than a time-out gives its reason; a time-out, or a page that came
  // back empty without a recorded failure, gives the time-out text.
  if (outcome.failed && outcome.error != HttpError::Timeout) return missingReason(outcome);
  return gbk("查询超时,可能无法访问!");
}

// The message of a single site whose page could not be read.
std::string unreachableMessage() {
  const RequestOutcome outcome = RequestTrail::current();
  if (outcome.failed && outcome.error != HttpError::Timeout)
    return gbk("该网站无法访问：") + missingReason(outcome);
  return gbk("查询超时,该网站可能无法访问!");
}

// TEXT with its first "http://" (any letter case) taken out.
std::string withoutFirstHttp(std::string_view text) {
  const std::size_t at = asciiLower(text).find("http://");
  if (at == std::string::npos) return std::string(text);
  std::string rest(text);
  rest.erase(at, 7);
  return rest;
}

}  // namespace

// Each of the five check options is read as a flag under its own settings key.
LinkOptions linkOptionsFrom(const LoadedSettings& settings) {
  LinkOptions options;
  options.baidu = settings.values.flag(LinkKeys::Baidu);
  options.baiduKey = settings.values.flag(LinkKeys::BaiduKey);
  options.pageRank = settings.values.flag(LinkKeys::PageRank);
  options.alexa = settings.values.flag(LinkKeys::Alexa);
  options.google = settings.values.flag(LinkKeys::Google);
  return options;
}

LinkAddresses LinkAddresses::fromHosts(const ServiceHosts& hosts) {
  LinkAddresses a;
  a.baiduSite = Lookup(hosts, "baidu.site");
  a.baiduFirstResult = Lookup(hosts, "baidu.first_result");
  a.baiduSnapshot = Lookup(hosts, "baidu.snapshot");
  a.pageRank = Lookup(hosts, "pagerank.rank");
  a.googleSite = Lookup(hosts, "google.site");
  a.alexaRank = Lookup(hosts, "alexa.rank");
  a.baiduResults = Lookup(hosts, "baidu.results");
  a.baiduResults2 = Lookup(hosts, "baidu.results2");
  // The catalogue's requests end with the host, so the request for an empty one is the prefix.
  const LookupInput none;
  // Unlike the other fields, the two bases come from the host table itself rather than from a
  // lookup's request.
  a.baiduBase = hosts.base("BaiduSearch");
  a.baiduSiteUrl = a.baiduSite.url(none);
  a.baiduSearchUrl = a.baiduSnapshot.url(none);
  a.googleSiteUrl = a.googleSite.url(none);
  a.alexaDataUrl = a.alexaRank.url(none);
  a.pageRankHost = hosts.base("PageRank");
  return a;
}

// The two expressions below are compiled once per thread: compiling and JIT-compiling a pattern
// cost several times what matching it over a linked page does, and a check reads hundreds of them.

std::vector<std::string> linkAnchors(std::u16string_view page) {
  thread_local TRegExp regexp;
  if (regexp.Pattern.empty()) {
    regexp.Pattern = kAnchorPattern;
    regexp.IgnoreCase = true;
    // Global makes Execute return every anchor of the page, not only the first.
    regexp.Global = true;
  }
  std::vector<std::string> anchors;
  for (const std::u16string& match : regexp.Execute(page)) anchors.push_back(narrow(match));
  return anchors;
}

std::string anchorAddress(const std::string& anchor) {
  thread_local TRegExp regexp;
  if (regexp.Pattern.empty()) {
    regexp.Pattern = kAddressPattern;
    regexp.IgnoreCase = true;
  }
  const std::vector<std::u16string> matches = regexp.Execute(widen(anchor));
  if (matches.empty()) return {};
  const std::string match = asciiLower(narrow(matches.front()));
  const std::size_t at = match.find("http");
  return at == std::string::npos ? std::string() : match.substr(at);
}

std::string anchorText(const std::string& anchor) {
  std::string text = StripTags(anchor);
  // An anchor with no text left once its tags are stripped, such as one around an image, gets the
  // image-link text.
  return text.empty() ? gbk("图片链接") : text;
}

LinkCheck::LinkCheck(HttpClient& http, LinkAddresses addresses, CurrentDomain& domain, UiBridge& ui,
                     LinkPauses pauses)
    : m_http(http),
      m_addresses(std::move(addresses)),
      m_domain(domain),
      m_ui(ui),
      m_pauses(pauses),
      m_state(RunState::Idle) {
  // The header is set here and the grid emptied; takeChanges is called with its result discarded,
  // so this set-up is not left pending as a change.
  m_grid.setHeader(header());
  m_grid.clearRows();
  m_grid.takeChanges();
}

// The destructor waits for every worker, so none runs on after the members are gone.
LinkCheck::~LinkCheck() { shutdown(); }

const std::vector<std::string>& LinkCheck::header() {
  static const std::vector<std::string> texts = {
      gbk("序号"),     gbk("友情链接"), gbk("链接文字"), gbk("友链情况"),
      gbk("百度收录"), gbk("百度快照"), gbk("首页site"), "PR",
      gbk("谷歌收录"), "Alexa",         gbk("百度排名")};
  return texts;
}

const std::vector<int>& LinkCheck::columnWidths() {
  // One width for each of the 11 header columns, in the same order.
  static const std::vector<int> widths = {28, 180, 88, 160, 53, 68, 53, 20, 53, 53, 53};
  return widths;
}

void LinkCheck::setOptions(const LinkOptions& options) {
  std::lock_guard lock(m_optionsMutex);
  m_options = options;
}

LinkOptions LinkCheck::options() const {
  std::lock_guard lock(m_optionsMutex);
  return m_options;
}

std::string LinkCheck::normaliseSite(std::string_view entry) {
  std::string address = asciiLower(entry);
  if (address.compare(0, 7, "http://") != 0) address.insert(0, "http://");
  return address;
}

std::string LinkCheck::siteRoot(std::string_view siteAddress) {
  const std::string rest = withoutFirstHttp(siteAddress);
  const std::size_t slash = rest.find('/');
  if (slash == std::string::npos) return std::string(siteAddress);
  return "http://" + rest.substr(0, slash);
}

std::vector<HarvestedLink> LinkCheck::harvestLinks(std::u16string_view page,
                                                   std::string_view siteRoot) {
  const std::string root = asciiLower(siteRoot);
  std::vector<HarvestedLink> links;
  std::string taken;
  for (const std::string& anchor : linkAnchors(page)) {
    // "nofollow" anywhere in the anchor skips it, whichever attribute holds it.
    if (asciiLower(anchor).find("nofollow") != std::string::npos) continue;
    const std::string address = anchorAddress(anchor);
    if (address.empty()) continue;
    // Addresses containing the site's root are the site's own pages and are not harvested.
    if (address.find(root) != std::string::npos) continue;
    // Addresses already taken are kept "|"-joined in one string, and a substring search of that
    // string finds repeats.
    if (taken.find(address) != std::string::npos) continue;
    taken += address + "|";
    links.push_back({address, anchorText(anchor)});
  }
  return links;
}

std::string LinkCheck::ownHost(std::string_view address) {
  std::string host = withoutFirstHttp(address);
  const std::size_t slash = host.find('/');
  if (slash != std::string::npos) host.erase(slash);
  return host;
}

std::string LinkCheck::crossLinkKey(std::string_view ownHost) {
  const std::size_t last = ownHost.rfind('.');
  if (last == std::string_view::npos || last == 0) return std::string(ownHost);
  const std::size_t before = ownHost.rfind('.', last - 1);
  if (before == std::string_view::npos) return std::string(ownHost);
  return std::string(ownHost.substr(before + 1));
}

std::string LinkCheck::linkBackResult(std::u16string_view page, std::string_view linkedHost,
                                      std::string_view ownHost, std::string_view crossKey,
                                      const std::function<bool()>& goesOn) {
  // The first anchor whose address names the own host or the cross-link key ends the walk, with
  // its text appended to the result; a stop seen through goesOn returns what was found so far.
  std::string result = noLink();
  for (const std::string& anchor : linkAnchors(page)) {
    if (!goesOn()) break;
    if (asciiLower(anchor).find("nofollow") != std::string::npos) continue;
    const std::string address = anchorAddress(anchor);
    if (address.empty()) continue;
    // Anchors back to the linked site itself are skipped, so its own pages never count as a cross
    // link.
    if (!linkedHost.empty() && address.find(linkedHost) != std::string::npos) continue;
    // An empty key or host (a grid without a site row) matches nothing.
    if (!crossKey.empty() && address.find(crossKey) != std::string::npos) result = crossLink();
    // An own-host match wins over a cross-link match made on the same anchor.
    if (!ownHost.empty() && address.find(ownHost) != std::string::npos) result = hasLink();
    if (result != noLink()) return result + anchorText(anchor);
  }
  return result;
}

std::string LinkCheck::pageRankCell(std::string_view reply) {
  // The reply's form is the shipped toolbar entry's.
  const LookupEntry* entry = Catalogue::shipped()->find("pagerank.rank");
  if (!entry) return "X";
  const std::string value = PageRankValue(reply, entry->prefix, entry->maxNumber);
  // Only a single-character value fills the cell; a missing shipped entry or any other value shows
  // "X".
  return value.size() == 1 ? value : std::string("X");
}

// Checks at compile time that LinkCheck with LinkCheckRequest meets the RunControl concept.
static_assert(RunControl<LinkCheck, LinkCheckRequest>);

StartResult LinkCheck::start(const LinkCheckRequest& request) {
  // Only an idle check can start; the compare-and-set refuses a second start made while a run is
  // going.
  if (!m_state.compareAndSet(RunState::Idle, RunState::Preparing)) return StartResult::refused();
  m_outcome = LinkOutcome::None;
  // The snapshot dates computed here are what write later passes to isLinkProblem to mark problem
  // cells.
  m_recent = recentSnapshotDates(m_today());
  m_workers.beginRun();
  // The request is captured by copy; mutable lets the worker move its strings out.
  m_workers.spawn([this, request]() mutable {
    HarvestLinksWorker(std::move(request.site), request.batch, std::move(request.sites));
  });
  return StartResult::started();
}

void LinkCheck::setToday(std::function<std::chrono::year_month_day()> today) {
  m_today = std::move(today);
}

void LinkCheck::write(int row, int column, std::string value) {
  // Every cell a worker writes goes through here, so each is tested for whether it marks a
  // problem.
  const bool problem = isLinkProblem(column, value, m_recent);
  m_grid.setCell(row, column, std::move(value), problem);
}

bool LinkCheck::requestStop() {
  // A run that is already stopping fails both exchanges, so it returns false here.
  if (!m_state.compareAndSet(RunState::Running, RunState::Stopping) &&
      !m_state.compareAndSet(RunState::Preparing, RunState::Stopping))
    return false;
  // Cancelling the run cuts every fetch made through the cancel flag, and the wake ends any pause
  // at once.
  m_workers.cancelRun();
  wakePause();
  return true;
}

// Preparing, Running and Stopping all count as running.
bool LinkCheck::running() const { return !m_state.is(RunState::Idle); }

bool LinkCheck::waitIdle(int timeoutMs) const { return m_state.waitFor(RunState::Idle, timeoutMs); }

void LinkCheck::shutdown() {
  m_workers.requestStop();
  wakePause();
  m_workers.joinAll();
}

// A shutdown or a stop ends every worker loop and pause through this test.
bool LinkCheck::goesOn() const {
  if (m_workers.stopRequested()) return false;
  const RunState state = m_state.get();
  return state == RunState::Preparing || state == RunState::Running;
}

bool LinkCheck::pause(std::chrono::milliseconds duration) {
  std::unique_lock lock(m_pauseMutex);
  // The wait ends early once the run should stop; the returned value tells the caller whether to
  // go on.
  m_pauseWake.wait_for(lock, duration, [this] { return !goesOn(); });
  return goesOn();
}

void LinkCheck::wakePause() {
  // Taking the lock orders the wake after a waiter's test of its condition.
  { std::lock_guard lock(m_pauseMutex); }
  m_pauseWake.notify_all();
}

std::string LinkCheck::fetch(std::string_view charset, const std::string& url) const {
  // Each fetch builds its fetcher with the run's cancel flag, so requestStop can cut it.
  return PageFetcher(m_http, m_workers.cancelFlag()).FetchPage(charset, url);
}

std::u16string LinkCheck::fetchAuto(const std::string& url) const {
  return PageFetcher(m_http, m_workers.cancelFlag()).FetchPageAuto(url);
}

void LinkCheck::endEarly(LinkOutcome outcome) {
  // The outcome is set before the state turns Idle, so a caller woken by waitIdle reads it.
  m_progress.end();
  m_outcome = outcome;
  m_state.set(RunState::Idle);
}

void LinkCheck::HarvestLinksWorker(std::string site, bool batch, std::vector<std::string> sites) {
  // The grid is emptied here on the worker, not in start.
  m_grid.clearRows();
  if (!batch) {
    if (site.empty()) {
      m_ui.messageBox(gbk("请输入查询的域名！"), gbk("提示"));
      endEarly(LinkOutcome::NoInput);
      return;
    }
    // A single site goes through the same loop as a batch of one.
    sites = {std::move(site)};
  }
  // The progress counts sites during the harvest and is begun again with the link count in
  // startChecks.
  m_progress.begin(static_cast<int>(sites.size()));
  for (const std::string& entry : sites) {
    if (!goesOn()) {
      endEarly(LinkOutcome::Stopped);
      return;
    }
    const std::string address = normaliseSite(entry);
    const std::string root = siteRoot(address);
    m_domain.set(address);
    m_progress.working(address);
    // A site row leaves its number cell empty; every checking worker uses that to tell it from a
    // link row.
    const int siteRow = m_grid.appendRow({"", address});
    const std::u16string page = fetchAuto(address);
    if (page.empty()) {
      if (!batch) {
        // When the stop itself emptied the page, no message is shown and the outcome is Stopped.
        if (!m_workers.runCancelled()) m_ui.messageBox(unreachableMessage(), gbk("提示"));
        endEarly(m_workers.runCancelled() ? LinkOutcome::Stopped : LinkOutcome::Unreachable);
        return;
      }
      // One unreachable site of a batch is marked and the harvest goes on with the next.
      write(siteRow, LinkBack, unreachable());
      m_progress.step();
      continue;
    }
    int number = 0;
    for (HarvestedLink& link : harvestLinks(page, root))
      m_grid.appendRow({std::to_string(++number), std::move(link.address), std::move(link.text)});
    m_progress.step();
  }
  if (!goesOn()) {
    endEarly(LinkOutcome::Stopped);
    return;
  }
  // The checks start from the harvest worker's own thread.
  startChecks();
}

void LinkCheck::startChecks() {
  // The options are copied once, so a change made during the run does not reach its workers.
  m_runOptions = options();
  const LinkOptions& o = m_runOptions;
  const bool baiduPageRank = o.pageRank || o.baidu;
  const bool googleAlexa = o.baiduKey || o.google || o.alexa;
  int links = 0;
  for (int row = 0; row < m_grid.rowCount(); ++row)
    if (!m_grid.cell(row, LinkNumber).empty()) ++links;
  m_progress.begin(links);
  // Every checking worker is counted before the first starts, so none can finish the run early.
  m_countdown.reset(2 + (baiduPageRank ? 1 : 0) + (googleAlexa ? 1 : 0));
  // A stop asked since the harvest's last look keeps the state Stopping.
  m_state.compareAndSet(RunState::Preparing, RunState::Running);
  // The record begun here is ended by the last worker's LinkWorkerDone.
  m_record.begin("links");
  m_workers.spawn([this] { LinkBackWorker(); });
  // The pause only staggers the second link-back worker's start; its result is not needed.
  pause(m_pauses.stagger);
  // Started even after a stop, so that each counts itself off and the last one finishes the run.
  m_workers.spawn([this] { LinkBackWorker(); });
  if (baiduPageRank) m_workers.spawn([this] { BaiduPageRankWorker(); });
  if (googleAlexa) m_workers.spawn([this] { GoogleAlexaRankWorker(); });
}

void LinkCheck::LinkBackWorker() {
  std::string own;
  std::string crossKey;
  // Each worker walks the whole grid, so it meets every site row and resets the own host and cross
  // key before that site's links.
  for (int row = 0; row < m_grid.rowCount(); ++row) {
    if (!goesOn()) break;
    if (m_grid.cell(row, LinkNumber).empty()) {
      own = ownHost(m_grid.cell(row, LinkAddress));
      crossKey = crossLinkKey(own);
      continue;
    }
    {
      // The two link-back workers share the rows: the placeholder is set under the lock, so the
      // other worker skips a row already claimed.
      std::lock_guard claim(m_claimMutex);
      if (!m_grid.cell(row, LinkBack).empty()) continue;
      m_grid.setCell(row, LinkBack, gbk("正在查询中..."));
    }
    const std::string address = m_grid.cell(row, LinkAddress);
    m_progress.working(address);
    const std::u16string page = fetchAuto(address);
    std::string result;
    if (m_workers.runCancelled()) {
      // A stop cut the row's request: the row reads as not checked, not as unreachable.
      m_grid.setCell(row, LinkBack, "");
      break;
    }
    if (page.empty()) {
      result = unreachable();
    } else {
      const std::string linkedHost = asciiLower(withoutFirstHttp(address));
      result = linkBackResult(page, linkedHost, own, crossKey, [this] { return goesOn(); });
    }
    write(row, LinkBack, std::move(result));
    m_progress.step();
  }
  LinkWorkerDone();
}

void LinkCheck::BaiduPageRankWorker() {
  const LinkOptions& o = m_runOptions;
  const LinkAddresses& a = m_addresses;
  // One fetcher carries the cancel flag through the whole loop.
  const PageFetcher fetcher(m_http, m_workers.cancelFlag());
  for (int row = 0; row < m_grid.rowCount(); ++row) {
    if (!goesOn()) break;
    const std::string address = m_grid.cell(row, LinkAddress);
    if (o.baidu) {
      const std::string host = withoutFirstHttp(address);
      LookupReply sitePage;
      const Outcome site = a.baiduSite.run(fetcher, {host}, &sitePage);
      write(row, LinkBaiduCount, site.shown("0"));
      // The home page's position is read from the same page; without that page it is unknown.
      const bool had = site.kind == Outcome::Kind::Value || site.kind == Outcome::Kind::None;
      const Outcome first = had ? a.baiduFirstResult.readAlso(fetcher, sitePage, {host}) : site;
      std::string homeFirst = "X";
      // The home page is first when the first result reads exactly host plus "/", e.g. "b.com/".
      if (first.kind == Outcome::Kind::Value && first.value == host + "/")
        homeFirst = gbk("第一");
      else if (first.kind == Outcome::Kind::Value || first.kind == Outcome::Kind::None)
        homeFirst = gbk("不在第一");
      write(row, LinkHomeFirst, std::move(homeFirst));
      write(row, LinkBaiduSnapshot, a.baiduSnapshot.run(fetcher, {host}).shown("X"));
    }
    if (o.pageRank) {
      // PageRank is asked for the full address, Baidu for the host alone.
      const Outcome rank = a.pageRank.run(fetcher, {address});
      // The column holds one digit: rank 10 shows as "X" (pageRankCell).
      write(row, LinkPageRank,
            rank.has() && rank.value.size() == 1 ? rank.value : std::string("X"));
    }
  }
  LinkWorkerDone();
}

void LinkCheck::GoogleAlexaRankWorker() {
  const LinkOptions& o = m_runOptions;
  const LinkAddresses& a = m_addresses;
  const PageFetcher fetcher(m_http, m_workers.cancelFlag());
  // Links with the same text read the same result pages: each is asked once.
  std::vector<std::string> addresses;
  for (int row = 0; row < m_grid.rowCount(); ++row)
    addresses.push_back(m_grid.cell(row, LinkAddress));
  // The cache is given every row's address up front.
  RankPageCache pages(addresses);
  for (int row = 0; row < m_grid.rowCount(); ++row) {
    if (!goesOn()) break;
    const std::string address = m_grid.cell(row, LinkAddress);
    const std::string host = withoutFirstHttp(address);
    // A column whose option is off shows "-".
    write(row, LinkGoogleCount,
          o.google ? a.googleSite.run(fetcher, {host}).shown("0") : std::string("-"));
    write(row, LinkAlexa,
          o.alexa ? a.alexaRank.run(fetcher, {address}).shown("0") : std::string("-"));
    std::string rank = "-";
    if (o.baiduKey) {
      // The ranking is searched with the link's address and its link text.
      rank = pages
                 .rank(fetcher, address, a.baiduResults, &a.baiduResults2,
                       LookupInput{address, m_grid.cell(row, LinkText)})
                 .valueOr();
    }
    write(row, LinkBaiduRank, std::move(rank));
  }
  LinkWorkerDone();
}

void LinkCheck::recordRows() {
  // The lookup name of each checked column, in column order from LinkBack.
  static const std::array<const char*, LinkColumnCount - LinkBack> kLookups = {
      "link.back", "link.bd", "link.bdsnapshot", "link.bdfirst",
      "link.pr",   "link.gg", "link.alexa",      "link.bdrank"};
  std::string site;
  for (int row = 0; row < m_grid.rowCount(); ++row) {
    const std::string address = m_grid.cell(row, LinkAddress);
    if (m_grid.cell(row, LinkNumber).empty()) {
      // A site row only sets the site that the links below it are recorded with.
      site = asciiLower(ownHost(address));
      continue;
    }
    // A link's figures are its own; whether it links back is the pair's, so the subject is the
    // linked host with the site that links to it.
    const std::string link = asciiLower(ownHost(address));
    for (int column = LinkBack; column < LinkColumnCount; ++column) {
      const std::string shown = m_grid.cell(row, column);
      if (shown.empty()) continue;  // not checked: the option was off or the run stopped
      m_record.add({kLookups[static_cast<std::size_t>(column - LinkBack)],
                    link,
                    site,
                    shown,
                    m_grid.reason(row, column),
                    {}});
    }
  }
}

void LinkCheck::LinkWorkerDone() {
  // Only the last of the counted workers gets past this point; the others return.
  if (!m_countdown.finishOne()) return;
  recordRows();
  // The record is marked as ended by a stop when a shutdown was asked or the state left Running.
  m_record.finish(m_workers.stopRequested() || !m_state.is(RunState::Running));
  m_progress.end();
  // The outcome reads Checked even when a stop cut the checks short; the completion count rises
  // before the state turns Idle.
  m_outcome = LinkOutcome::Checked;
  m_completions.fetch_add(1);
  m_state.set(RunState::Idle);
}

}  // namespace veltor
