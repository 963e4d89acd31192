#include "pagerank/pagerank_batch.h"
#include "pagerank/pagerank_keys.h"

#include "config/config_store.h"
#include "core/text_list.h"
#include "core/ui_bridge.h"
#include "fetch/extract.h"
#include "fetch/page_fetcher.h"
#include "platform/charset.h"
#include "platform/safe_file.h"
#include "services/service_hosts.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <memory>

namespace veltor {
namespace {

const std::string kAwaited = "...";

// "host[:port]" of a base address "http://host[:port]".
std::string hostOf(std::string_view base) {
  const auto scheme = base.find("://");
  return std::string(scheme == std::string_view::npos ? base : base.substr(scheme + 3));
}

}  // namespace

PageRankAddresses PageRankAddresses::fromHosts(const ServiceHosts& hosts) {
  const Catalogue& catalogue = hosts.catalogue();
  auto baseOf = [&](std::string_view name) {
    const LookupEntry* e = catalogue.find(name);
    return e ? hosts.base(e->hostKey) : std::string();
  };
  return {baseOf("pagerank.rank"), baseOf("google.info"), hosts.sharedCatalogue(), hosts.keeper()};
}

namespace {

Lookup lookupOn(const PageRankAddresses& a, std::string_view name, const std::string& base) {
  return Lookup(a.catalogue ? *a.catalogue : *Catalogue::shipped(), name, base, a.keeper);
}

}  // namespace

PageRankBatch::PageRankBatch(HttpClient& http, PageRankAddresses addresses, CurrentDomain& domain,
                             UiBridge& ui, std::filesystem::path dataDir, PageRankPauses pauses)
    : m_http(http),
      m_addresses(std::move(addresses)),
      m_rank(lookupOn(m_addresses, "pagerank.rank", m_addresses.pageRankHost)),
      m_info(lookupOn(m_addresses, "google.info", m_addresses.googleSearch)),
      m_ui(ui),
      m_dataDir(std::move(dataDir)),
      m_pauses(pauses),
      m_state(RunState::Idle),
      m_servers(http, m_rank, hostOf(m_addresses.pageRankHost), domain) {
  m_grid.setHeader(header());
  m_grid.clearRows();
  m_grid.takeChanges();
}

PageRankServers::PageRankServers(HttpClient& http, Lookup rank, std::string serviceHost,
                                 CurrentDomain& domain)
    : m_http(http),
      m_rank(std::move(rank)),
      m_serviceHost(std::move(serviceHost)),
      m_domain(domain) {
  m_values.set("out_PRList", "");
  m_values.takeChanges();
}

PageRankServers::~PageRankServers() { shutdown(); }

PageRankBatch::~PageRankBatch() {
  shutdown();
  // A run whose row workers never started has not put its file in place yet.
  finishResultFile();
}

const std::vector<std::string>& PageRankBatch::header() {
  static const std::vector<std::string> texts = {gbk("序号"), gbk("域名"), gbk("PR值"),
                                                 gbk("真伪")};
  return texts;
}

const std::vector<int>& PageRankBatch::columnWidths() {
  static const std::vector<int> widths = {28, 151, 38, 186};
  return widths;
}

std::string PageRankBatch::stripHttp(std::string_view text) {
  return removeAllNoCase(text, "http://");
}

bool PageRankBatch::copyUsesFile(std::string_view input) {
  // The rows the batch makes, which are what decides the result file.
  return isLargeBatch(static_cast<int>(listItems(input).size()));
}

int PageRankBatch::lineCount(std::string_view text) {
  if (text.empty()) return 0;
  int count = 0;
  for (const char c : text)
    if (c == '\n') ++count;
  return text.back() == '\n' ? count : count + 1;
}

std::string PageRankBatch::Verdict(std::string_view domain, std::string_view citation) {
  const std::string d(domain);
  const std::string c(citation);
  const std::string www = "www.";
  if (c == d + "/" || www + c == d + "/" || c == www + d + "/" || c == d || www + c == d ||
      c == www + d)
    return gbk("真实");
  if (c == "X") return gbk("谷歌服务器中无该域名数据");
  return gbk("可能劫持了") + c + gbk("的PR");
}

std::string PageRankBatch::serverValue(std::string_view reply) {
  std::string rest = removeAllNoCase(reply, "Rank_1:1:");
  if (rest.size() > 2) return "X";
  // The toolbar ends its reply with a line feed; the output shows one line per server.
  while (!rest.empty() && (rest.back() == '\n' || rest.back() == '\r')) rest.pop_back();
  return rest;
}

std::filesystem::path PageRankBatch::resultFile() const {
  return m_dataDir / std::filesystem::u8path(kPrResultFileName);
}

std::optional<std::filesystem::path> PageRankBatch::lastWriteRefused() const {
  std::lock_guard lock(m_fileMutex);
  return m_refused;
}

void PageRankBatch::setRowFinished(std::function<void(int)> callback) {
  std::lock_guard lock(m_fileMutex);
  m_rowFinished = std::move(callback);
}

static_assert(RunControl<PageRankBatch, PageRankRequest>);

StartResult PageRankBatch::start(const PageRankRequest& request) {
  if (!m_state.compareAndSet(RunState::Idle, RunState::Running)) return StartResult::refused();
  std::vector<std::string> lines = listItems(stripHttp(request.input));
  m_lineTotal.store(static_cast<int>(lines.size()));
  m_followRow.store(-1);
  {
    std::lock_guard lock(m_fileMutex);
    m_fileRefusedTold = false;
    m_refused.reset();
  }
  m_record.begin("pagerank");
  m_workers.beginRun();
  m_workers.spawn([this, lines = std::move(lines), truth = request.truth]() mutable {
    PageRankBatchWorker(std::move(lines), truth);
  });
  return StartResult::started();
}

bool PageRankBatch::requestStop() {
  if (!m_state.compareAndSet(RunState::Running, RunState::Stopping)) return false;
  m_workers.cancelRun();
  wakePause();
  return true;
}

bool PageRankBatch::running() const { return !m_state.is(RunState::Idle); }

bool PageRankBatch::waitIdle(int timeoutMs) const {
  return m_state.waitFor(RunState::Idle, timeoutMs);
}

void PageRankBatch::shutdown() {
  m_servers.shutdown();
  m_workers.requestStop();
  wakePause();
  m_workers.joinAll();
}

bool PageRankBatch::goesOn() const {
  return !m_workers.stopRequested() && m_state.is(RunState::Running);
}

bool PageRankBatch::pause(std::chrono::milliseconds duration) {
  // No pause: no timed wait and no trip through the scheduler for every row.
  if (duration <= std::chrono::milliseconds::zero()) return !m_workers.stopRequested();
  std::unique_lock lock(m_pauseMutex);
  m_pauseWake.wait_for(lock, duration, [this] { return !goesOn(); });
  return !m_workers.stopRequested();
}

void PageRankBatch::wakePause() {
  // Taking the lock orders the wake after a waiter's test of its condition.
  { std::lock_guard lock(m_pauseMutex); }
  m_pauseWake.notify_all();
}

PageFetcher PageRankBatch::fetcher() const { return PageFetcher(m_http, m_workers.cancelFlag()); }

void PageRankBatch::PageRankBatchWorker(std::vector<std::string> lines, bool truth) {
  m_grid.clearRows();
  m_grid.resetClaims();
  m_lines = std::move(lines);
  const int total = static_cast<int>(m_lines.size());
  m_grid.setSize(total, PrColumnCount);
  for (int row = 0; row < total; ++row) {
    m_grid.setCell(row, PrNumber, std::to_string(row + 1));
    m_grid.setCell(row, PrDomain, m_lines[static_cast<std::size_t>(row)]);
  }
  m_progress.begin(total, total > 0 ? m_lines.front() : std::string());
  m_countdown.reset(2);
  m_large.store(isLargeBatch(total));
  if (m_large.load()) {
    if (const int error = createResultFile()) fileRefused(error);
  }
  m_workers.spawn([this, truth] { PageRankRowWorker(0, truth); });
  m_workers.spawn([this, truth] { PageRankRowWorker(1, truth); });
}

void PageRankBatch::PageRankRowWorker(int index, bool truth) {
  if (index > 0) pause(m_pauses.stagger);
  while (goesOn()) {
    const int row = m_grid.claimRow();
    if (row < 0) break;
    m_grid.setCell(row, PrRank, kAwaited);
    const std::string& domain = m_lines[static_cast<std::size_t>(row)];
    m_progress.working(domain);
    // A site the service knows nothing of, like a reply that is no rank, is "X".
    m_grid.setCell(row, PrRank, m_rank.run(fetcher(), {domain}).valueOr());
    // What a stopped fetch gave is no PageRank.
    if (goesOn())
      m_record.add({"pagerank",
                    asciiLower(domain),
                    {},
                    m_grid.cell(row, PrRank),
                    m_grid.reason(row, PrRank),
                    {}});
    int seen = m_followRow.load();
    while (seen < row && !m_followRow.compare_exchange_weak(seen, row)) {
    }
    // A stop that came during the fetch skips the check; the row still counts as finished.
    if (truth && goesOn()) m_grid.setCell(row, PrVerdict, genuineness(domain));
    finishRow(row);
    m_progress.step();
    if (!goesOn()) break;
    pause(m_pauses.afterRow);
  }
  PageRankBatchDone();
}

void PageRankBatch::PageRankBatchDone() {
  if (!m_countdown.finishOne()) return;
  if (m_large.load()) finishResultFile();
  m_record.finish(m_workers.runCancelled());
  m_progress.end();
  m_state.set(RunState::Idle);
}

std::string PageRankBatch::genuineness(const std::string& domain) const {
  // "No data on the server" is said by the service's own notice, never by a page that was not had
  // or that is of another form: then the verdict is absent and its tip tells why.
  const Outcome outcome = m_info.run(fetcher(), {domain});
  if (outcome.kind == Outcome::Kind::None) return Verdict(domain, "X");
  if (!outcome.has()) return "X";
  return Verdict(domain, outcome.value);
}

int PageRankBatch::createResultFile() {
  std::lock_guard fileLock(m_fileLock);
  // The run writes beside the result file and puts its file in place at its end, so a run that
  // is killed or refused leaves the previous result whole.
  m_partFd = createTemporaryBeside(resultFile(), m_partPath);
  if (m_partFd < 0) return errno;
  std::string head = gbk("PR批量查询结果 By Veltor(") + std::string(kPrProductAddress) + ")\r\n" +
                     gbk("提示：将以下结果复制到Excel，以获得更好的显示效果。") + "\r\n\r\n";
  const auto& texts = header();
  for (std::size_t i = 0; i < texts.size(); ++i) head += (i > 0 ? "\t" : "") + texts[i];
  head += "\r\n";
  int error = ::fchmod(m_partFd, 0644) != 0 ? errno : writeWhole(m_partFd, head);
  if (error != 0) dropPartFile();
  return error;
}

void PageRankBatch::dropPartFile() {
  ::close(m_partFd);
  ::unlink(m_partPath.c_str());
  m_partFd = -1;
}

void PageRankBatch::finishResultFile() {
  int error = 0;
  {
    std::lock_guard fileLock(m_fileLock);
    if (m_partFd < 0) return;
    error = replaceWithTemporary(m_partFd, m_partPath, resultFile());
    m_partFd = -1;
  }
  if (error != 0) fileRefused(error);
}

void PageRankBatch::finishRow(int row) {
  std::function<void(int)> callback;
  {
    std::lock_guard lock(m_fileMutex);
    callback = m_rowFinished;
  }
  // The file lock: appends go one at a time, and the row's notice goes out in the same order.
  std::lock_guard fileLock(m_fileLock);
  if (m_large.load()) {
    if (const int error = appendResultRow(row)) fileRefused(error);
  }
  if (callback) callback(row);
}

int PageRankBatch::appendResultRow(int row) {
  // After a refusal the run's file is gone; the refusal was told once.
  if (m_partFd < 0) return 0;
  std::string line;
  const std::vector<std::string> cells = m_grid.row(row);
  for (std::size_t i = 0; i < cells.size(); ++i) line += (i > 0 ? "\t" : "") + cells[i];
  line += "\r\n";
  const int error = writeWhole(m_partFd, line);
  // A file missing rows would pass for a complete result: the run's file is given up.
  if (error != 0) dropPartFile();
  return error;
}

void PageRankBatch::fileRefused(int error) {
  {
    std::lock_guard lock(m_fileMutex);
    m_refused = resultFile();
    // One tip per run: a file that cannot be written now will not be writable for the next row.
    if (m_fileRefusedTold) return;
    m_fileRefusedTold = true;
  }
  m_ui.showTip(utf8ToNarrow(writeRefusalMessage(resultFile(), error)));
}

std::string PageRankBatch::copyText() const {
  const int rows = m_grid.rowCount();
  std::string text;
  for (int row = 0; row < rows; ++row)
    text += m_grid.cell(row, PrDomain) + " PR" + m_grid.cell(row, PrRank) + "\r\n";
  text += gbk("以上数据通过[Veltor]查询");
  return text;
}

std::vector<std::string> PageRankServers::serverList() const {
  std::vector<std::string> list;
  list.reserve(kPrServerCount);
  list.push_back(m_serviceHost);
  // Labels only: every entry sends the same request to the service.
  for (int i = 1; i < kPrServerCount; ++i) {
    const int block = (i - 1) / 33;
    const int host = (i - 1) % 33;
    static const char* const kNets[] = {"64.233.161.", "72.14.203.", "216.239.59."};
    list.push_back(std::string(kNets[block]) + std::to_string(100 + host));
  }
  return list;
}

static_assert(RunControl<PageRankServers, PageRankServersRequest>);

StartResult PageRankServers::start(const PageRankServersRequest& request) {
  if (m_workers.stopRequested() || !m_state.compareAndSet(RunState::Idle, RunState::Running))
    return StartResult::refused();
  std::string domain = PageRankBatch::stripHttp(request.typed);
  m_workers.beginRun();
  m_workers.spawn(
      [this, domain = std::move(domain)]() mutable { PageRankServersWorker(std::move(domain)); });
  return StartResult::started();
}

bool PageRankServers::requestStop() {
  if (!m_state.compareAndSet(RunState::Running, RunState::Stopping)) return false;
  m_workers.cancelRun();
  return true;
}

bool PageRankServers::waitIdle(int timeoutMs) const {
  return m_state.waitFor(RunState::Idle, timeoutMs);
}

void PageRankServers::shutdown() {
  m_workers.requestStop();
  m_workers.joinAll();
}

void PageRankServers::PageRankServersWorker(std::string domain) {
  const PageFetcher fetcher(m_http, m_workers.cancelFlag());
  m_domain.set(domain);
  const std::vector<std::string> servers = serverList();
  std::string text = gbk("数据服务器") + "\t\t" + gbk("PR值") + "\r\n";
  m_values.set("out_PRList", text);
  for (const std::string& server : servers) {
    if (m_workers.stopRequested() || !m_state.is(RunState::Running)) break;
    // The tool shows what fits its column of the reply that gave a rank (or the service's empty
    // answer); a failed request, a verification page or a changed page is "X".
    LookupReply had;
    const Outcome outcome = m_rank.run(fetcher, {domain}, &had);
    const bool answered = outcome.has() || outcome.kind == Outcome::Kind::None;
    text += server + "\t" + (answered ? PageRankBatch::serverValue(had.page) : std::string("X")) +
            "\r\n";
    m_values.set("out_PRList", text);
  }
  const std::string& host = servers.front();
  if (!host.empty()) {
    const std::string& label = gbk("Google工具栏");
    for (std::size_t at = text.find(host); at != std::string::npos;
         at = text.find(host, at + label.size()))
      text.replace(at, host.size(), label);
  }
  m_values.set("out_PRList", text);
  m_state.set(RunState::Idle);
}

bool truthChecked(const LoadedSettings& settings) {
  return settings.values.flag(PageRankKeys::Truth);
}

}  // namespace veltor
