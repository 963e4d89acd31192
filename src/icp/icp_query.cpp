/*
 * Runs the ICP filing lookups for a list of lines on a worker thread and keeps the results in a
 * shared grid that the panel displays. Lines, code, channel and the license flag are set under
 * m_mutex from the UI and copied once by start, which takes the run by moving the state from Idle
 * to Running and spawns IcpQueryWorker. The worker normalises each line, writes it back for the
 * memo, queries it through the primary or backup Lookup and appends rows under m_writeMutex,
 * checking its run number so a stale run writes nothing. Picture codes load on separate workers
 * counted by pictureBusy, and named values tell the panel what changed.
 */
#include "icp/icp_query.h"

#include "core/text_list.h"
#include "core/ui_bridge.h"
#include "fetch/extract.h"
#include "fetch/page_fetcher.h"
#include "platform/charset.h"
#include "platform/http_client.h"
#include "services/service_hosts.h"

#include <algorithm>

namespace veltor {
namespace {

constexpr std::uint32_t kRed = 255;

// cellColor and exportTable compare cells to this text, so the no-record row must hold exactly
// these bytes.
const std::string& noRecord() { return gbk("没有符合条件的记录"); }
const std::string& queryError() { return gbk("查询出错！"); }

// Only ASCII blanks; every other byte, GBK ones included, is kept by trimmed.
bool blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string trimmed(std::string_view text) {
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return std::string(text);
}

std::string hexByte(unsigned char byte) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  // High nibble, then low: the byte 0x26 gives "%26".
  return {'%', kHex[byte >> 4], kHex[byte & 0x0F]};
}

// A form value keeps its own field: the bytes that would end it or change its meaning ("&", "=",
// "%", "+", blanks and control bytes) go as %XX. Letters, digits, "." and "-" of a domain pass
// unchanged.
std::string formSafe(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (const char c : value) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '&' || c == '=' || c == '%' || c == '+' || byte <= 0x20 || byte == 0x7F)
      out += hexByte(byte);
    else
      out += c;
  }
  return out;
}

// The lines of a memo text: CR LF, LF or CR end a line.
// A field of a record's cell; what the text lacks reads as TextBetween gives a missing marker.
std::string fieldOf(const Lookup& lookup, std::string_view cell, std::string_view name) {
  return lookup.field(cell, name, LookupInput{}).value_or("Not Found!");
}

// The form value of a line: a domain as it is typed but for what would split the form, a filing
// number upper-cased with its GBK bytes as %XX.
std::string formItem(std::string_view line, bool license) {
  if (!license) return formSafe(line);
  std::string upper(line);
  for (char& c : upper) {
    // Only ASCII letters change; bytes of GBK text are left for PercentEncode.
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  // PercentEncode already writes "%" and "+" as %XX; what is left to guard are "&" and "=".
  std::string encoded;
  for (const char c : PercentEncode(upper))
    encoded += c == '&' || c == '=' ? hexByte(static_cast<unsigned char>(c)) : std::string(1, c);
  return encoded;
}

const Lookup& shippedQuery() {
  // Built once from the shipped catalogue with an empty host; requestBody and readResultPage(text)
  // use it, and it fetches nothing.
  static const Lookup lookup(*Catalogue::shipped(), "icp.domain", "");
  return lookup;
}

}  // namespace

IcpEndpoints IcpEndpoints::build(const ServiceHosts& hosts) {
  IcpEndpoints e;
  // The info host is the entry's host and the main host its backup host, or the host itself when
  // the backup key is empty; without the entry the three hosts keep their defaults.
  if (const LookupEntry* query = hosts.catalogue().find("icp.domain")) {
    e.infoHost = hosts.base(query->hostKey);
    e.mainHost = hosts.base(query->backupHostKey.empty() ? query->hostKey : query->backupHostKey);
    e.visitHost = hosts.base(query->browseHostKey);
  }
  e.catalogue = hosts.sharedCatalogue();
  e.keeper = hosts.keeper();
  return e;
}

Lookup IcpEndpoints::lookup(std::string_view name, bool backup) const {
  // Falls back to the shipped catalogue when the hosts gave no shared one; host(backup) picks the
  // host for the channel.
  return Lookup(catalogue ? *catalogue : *Catalogue::shipped(), name, host(backup), keeper);
}

std::string IcpEndpoints::pictureUrl(bool backup) const {
  return lookup("icp.picture", backup).url(LookupInput{});
}

std::string IcpEndpoints::queryUrl(bool backup) const {
  return lookup("icp.domain", backup).url(LookupInput{});
}

std::string IcpEndpoints::visitUrl() const {
  // The browse address is built from the backup-channel lookup and visitHost.
  return lookup("icp.domain", true).browseUrl(LookupInput{}, visitHost);
}

IcpQuery::IcpQuery(HttpClient& http, IcpEndpoints endpoints, UiBridge& ui,
                   std::chrono::milliseconds linePause)
    : m_http(http),
      m_endpoints(std::move(endpoints)),
      m_pictures{m_endpoints.lookup("icp.picture", false), m_endpoints.lookup("icp.picture", true)},
      m_domainQueries{m_endpoints.lookup("icp.domain", false),
                      m_endpoints.lookup("icp.domain", true)},
      m_licenseQueries{m_endpoints.lookup("icp.license", false),
                       m_endpoints.lookup("icp.license", true)},
      m_ui(ui),
      m_linePause(linePause),
      m_state(RunState::Idle) {
  // The grid starts empty with kIcpColumns columns and the default captions; each start sets the
  // Item caption again.
  m_grid.setSize(0, kIcpColumns);
  m_grid.setHeader(header());
}

IcpQuery::~IcpQuery() { shutdown(); }

std::vector<std::string> IcpQuery::header() {
  return {gbk("序号"),
          gbk("查询项"),
          gbk("主办单位名称"),
          gbk("性质"),
          gbk("网站备案/许可证号"),
          gbk("网站名称"),
          gbk("网站首页网址"),
          gbk("审核时间"),
          " ID"};
}

const std::vector<int>& IcpQuery::columnWidths() {
  // One width per header column; the identifier column's 0 keeps it out of sight.
  static const std::vector<int> widths = {28, 88, 108, 32, 123, 78, 98, 72, 0};
  return widths;
}

void IcpQuery::setLines(std::vector<std::string> lines) {
  std::lock_guard lock(m_mutex);
  m_lines = std::move(lines);
}

std::vector<std::string> IcpQuery::lines() const {
  std::lock_guard lock(m_mutex);
  return m_lines;
}

void IcpQuery::chooseChannel(bool backup) {
  {
    std::lock_guard lock(m_mutex);
    m_backup = backup;
    // A code belongs to the channel it was read from: switching clears it, and the empty icpVCode
    // value clears the panel's field.
    m_code.clear();
  }
  m_values.set("icpVCode", "");
}

bool IcpQuery::backup() const {
  std::lock_guard lock(m_mutex);
  return m_backup;
}

void IcpQuery::setLicense(bool license) {
  std::lock_guard lock(m_mutex);
  m_license = license;
}

bool IcpQuery::license() const {
  std::lock_guard lock(m_mutex);
  return m_license;
}

bool IcpQuery::acceptsCodeKey(char32_t key) {
  // 8 is backspace, accepted as a key so the field can be edited; setCode and the paste filter
  // drop it from the text.
  return (key >= U'0' && key <= U'9') || key == U'.' || key == U'+' || key == U'-' || key == 8;
}

void IcpQuery::setCode(std::string_view code) {
  std::string kept;
  for (const char c : code) {
    // Bytes are tested one by one, so every byte of a multibyte character falls outside the set
    // and is dropped.
    if (c != 8 && acceptsCodeKey(static_cast<unsigned char>(c))) kept += c;
  }
  std::lock_guard lock(m_mutex);
  m_code = std::move(kept);
}

std::string IcpQuery::code() const {
  std::lock_guard lock(m_mutex);
  return m_code;
}

std::string IcpQuery::normaliseLine(std::string_view line) {
  std::string text = trimmed(asciiLower(removeAllNoCase(line, "http://")));
  if (text.starts_with("www.")) text.erase(0, 4);
  return text;
}

std::string IcpQuery::requestBody(std::string_view line, bool license, std::string_view code) {
  // Uses the shipped catalogue and no host, so it builds the body a query would post without
  // fetching anything.
  static const Lookup byLicense(*Catalogue::shipped(), "icp.license", "");
  LookupInput input{formItem(line, license)};
  input.code = code;
  return (license ? byLicense : shippedQuery()).request(input).body;
}

static_assert(RunControl<IcpQuery, IcpRequest>);

bool IcpQuery::requestStop() {
  // Only a running query moves to Stopping; cancelRun cuts a request in flight and wakePause ends
  // the worker's pause between lines.
  if (m_state.compareAndSet(RunState::Running, RunState::Stopping)) {
    m_workers.cancelRun();
    wakePause();
    return true;
  }
  // A click while stopping changes nothing.
  return m_state.is(RunState::Stopping);
}

StartResult IcpQuery::start(const IcpRequest& request) {
  // Cleared before the idle test, so a confirm hides the box even when the start is refused.
  if (request.codeConfirmed) m_values.set("icpCodeBox", "");
  if (!m_state.is(RunState::Idle)) return StartResult::refused();
  std::vector<std::string> lines;
  std::string code;
  bool license = false;
  bool backup = false;
  long run = 0;
  {
    std::lock_guard lock(m_mutex);
    lines = m_lines;
    code = m_code;
    license = m_license;
    backup = m_backup;
  }
  // Lines made only of blanks count as no input.
  const bool anyLine = std::any_of(lines.begin(), lines.end(),
                                   [](const std::string& line) { return !trimmed(line).empty(); });
  if (!anyLine)
    return StartResult::refused(gbk("请输入需要查询的域名或备案号！"), gbk("提示"), "icpMemo");
  // Without a code the start is refused: the box opens, a picture starts loading and the refusal
  // names icpVCode.
  if (code.empty()) {
    m_values.set("icpCodeBox", "1");
    fetchPictureCode();
    return StartResult::refused({}, {}, "icpVCode");
  }
  // The run is taken here, once: of two starts that both found the query idle above, one runs
  // and the other is refused.
  if (!m_state.compareAndSet(RunState::Idle, RunState::Running)) return StartResult::refused();
  {
    std::lock_guard write(m_writeMutex);
    std::lock_guard lock(m_mutex);
    // Under both locks: the new run number stops workers of older runs from writing, and the grid
    // is cleared and its Item caption set to the kind of input.
    run = ++m_run;
    m_rejected = false;
    m_grid.clearRows();
    std::vector<std::string> captions = m_grid.header();
    captions[IcpColumn::Item] = license ? gbk("备案号") : gbk("域名");
    m_grid.setHeader(std::move(captions));
  }
  m_workers.beginRun();
  // The worker gets its own copies of the inputs, so later edits in the panel don't reach this
  // run.
  m_workers.spawn([this, run, lines = std::move(lines), license, code = std::move(code), backup] {
    IcpQueryWorker(run, lines, license, code, backup);
  });
  return StartResult::started();
}

void IcpQuery::fetchPictureCode() {
  // Counted before spawning, so waitPicture cannot see zero while the load is still queued.
  pictureBusy(+1);
  m_workers.spawn([this] {
    loadPicture();
    pictureBusy(-1);
  });
}

bool IcpQuery::loadPicture() {
  // An error page is no picture to answer.
  Outcome outcome =
      m_pictures[backup() ? 1 : 0].run(PageFetcher(m_http, m_workers.cancelFlag()), LookupInput{});
  const bool ok = outcome.has();
  int generation = 0;
  {
    std::lock_guard lock(m_mutex);
    m_picture.bytes = ok ? std::move(outcome.value) : std::string();
    m_picture.failed = !ok;
    // Every load, failed or not, raises the generation, so each one publishes a new icpimg value.
    generation = ++m_picture.generation;
  }
  m_values.set("icpimg", std::to_string(generation));
  return ok;
}

IcpPicture IcpQuery::picture() const {
  std::lock_guard lock(m_mutex);
  return m_picture;
}

bool IcpQuery::waitPicture(int timeoutMs) const {
  std::unique_lock lock(m_busyMutex);
  // True once no picture load is counted; false when timeoutMs passes with a load still running.
  return m_busyChanged.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                [this] { return m_pictureBusy == 0; });
}

bool IcpQuery::rejected() const {
  std::lock_guard lock(m_mutex);
  return m_rejected;
}

void IcpQuery::pictureBusy(int delta) {
  {
    std::lock_guard lock(m_busyMutex);
    m_pictureBusy += delta;
  }
  m_busyChanged.notify_all();
}

bool IcpQuery::waitIdle(int timeoutMs) const { return m_state.waitFor(RunState::Idle, timeoutMs); }

void IcpQuery::wakePause() {
  // Taking the lock orders this wake after a waiter's test of its condition.
  { std::lock_guard lock(m_pauseMutex); }
  m_pauseWake.notify_all();
}

bool IcpQuery::currentRun(long run) const {
  std::lock_guard lock(m_mutex);
  // Run numbers only grow; a worker whose number is no longer m_run belongs to an older run.
  return m_run == run;
}

void IcpQuery::publishMemo() {
  std::string text;
  {
    std::lock_guard lock(m_mutex);
    for (std::size_t i = 0; i < m_lines.size(); ++i) {
      // CR LF between lines and none after the last one.
      if (i > 0) text += "\r\n";
      text += m_lines[i];
    }
  }
  m_values.set("icpMemo", std::move(text));
}

void IcpQuery::IcpQueryWorker(long run, std::vector<std::string> lines, bool license,
                              std::string code, bool backup) {
  // The total counts every line, blank ones too; blank lines step the progress without a query.
  m_progress.begin(static_cast<int>(lines.size()));
  bool rejectedCode = false;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // Ends on shutdown's stop, a newer run, or a state other than Running, as after requestStop.
    if (m_workers.stopRequested() || !currentRun(run) || !m_state.is(RunState::Running)) break;
    const std::string line = normaliseLine(lines[i]);
    {
      std::lock_guard lock(m_mutex);
      // Written back by index so the memo shows the normalised line; the test skips indexes beyond
      // a shorter list set after start.
      if (i < m_lines.size()) m_lines[i] = line;
    }
    publishMemo();
    // A blank line asks nothing.
    if (line.empty()) {
      m_progress.step();
      continue;
    }
    m_progress.working(line);
    // queryLine returns false only for a refused code, which ends the loop.
    if (!queryLine(run, line, license, code, backup)) {
      rejectedCode = true;
      break;
    }
    m_progress.step();
    // After the first domain has added three rows this sends "2", the index of its last row.
    m_values.set("icpGridRow", std::to_string(m_grid.rowCount() - 1));
    // The pause spaces the requests; after the last one there is nothing to space.
    if (i + 1 == lines.size()) break;
    std::unique_lock lock(m_pauseMutex);
    // Waits m_linePause unless a stop, a newer run or a state change ends the wait early; the
    // predicate is tested under m_pauseMutex, which wakePause takes before notifying.
    m_pauseWake.wait_for(lock, m_linePause, [&] {
      return m_workers.stopRequested() || !currentRun(run) || !m_state.is(RunState::Running);
    });
  }
  m_progress.end();
  if (rejectedCode && currentRun(run) && !m_workers.stopRequested()) {
    // The rows written so far stay; the box comes back with a fresh picture, as a start without a
    // code brings it, and the confirmed new code starts the list again from its first line. The
    // run ends after that, so that whoever waits for it finds the picture on its way.
    {
      std::lock_guard lock(m_mutex);
      m_code.clear();
      m_rejected = true;
    }
    m_values.set("icpVCode", "");
    m_values.set("icpCodeBox", "1");
    fetchPictureCode();
    tellRefusal(m_ui, StartResult::refused({}, {}, "icpVCode"));
  }
  // A worker of an older run leaves the state to the newer run.
  if (currentRun(run)) m_state.set(RunState::Idle);
}

bool IcpQuery::queryLine(long run, const std::string& line, bool license, const std::string& code,
                         bool backup) {
  const Lookup& lookup = (license ? m_licenseQueries : m_domainQueries)[backup ? 1 : 0];
  LookupInput input{formItem(line, license)};
  input.code = code;
  LookupReply had;
  const Outcome outcome = lookup.run(PageFetcher(m_http, m_workers.cancelFlag()), input, &had);
  // A stop or the window's close cut the request: nothing to write.
  if (had.reply.error == HttpError::Cancelled) return true;

  IcpResultPage page = readResultPage(lookup, outcome, had.page);
  if (page.rejected) return false;
  std::vector<std::vector<std::string>> rows = std::move(page.rows);

  // The run is checked again under m_writeMutex, which start holds while clearing, so an old run's
  // rows never land in a new run's grid.
  std::lock_guard write(m_writeMutex);
  if (!currentRun(run)) return true;
  for (auto& row : rows) {
    // Numbers run over all lines: a first domain with three records gets 1 to 3, the next line's
    // row gets 4.
    row[IcpColumn::Number] = std::to_string(m_grid.rowCount() + 1);
    row[IcpColumn::Item] = line;
    m_grid.appendRow(std::move(row));
  }
  return true;
}

IcpResultPage IcpQuery::readResultPage(std::string_view text) {
  // Reads a page without fetching, with the shipped lookup and the text as both page inputs.
  return readResultPage(shippedQuery(), shippedQuery().readPage(text, text, LookupInput{}), text);
}

IcpResultPage IcpQuery::readResultPage(const Lookup& lookup, const Outcome& outcome,
                                       std::string_view text) {
  IcpResultPage page;
  // A refused outcome means the code was rejected: no rows, and the worker stops and asks for a
  // new code.
  if (outcome.kind == Outcome::Kind::Refused) {
    page.rejected = true;
    return page;
  }
  std::vector<std::vector<std::string>>& rows = page.rows;
  std::vector<std::string> cells(kIcpColumns);
  bool failed = false;
  if (outcome.kind == Outcome::Kind::None) {
    // A page with no record gives one row holding only the no-record text in the License column.
    cells[IcpColumn::License] = noRecord();
    rows.push_back(cells);
  } else if (outcome.has()) {
    const std::vector<std::string> matches = lookup.entries(text);
    const std::size_t count = matches.size();
    // Each record is six entries: sponsor, nature, the licence entry (both id and licence), site
    // name, home page and approval time. With 14 entries the groups at 0 and 6 are full and the
    // one at 12 is cut short; with 13, the single entry at 12 is not read at all.
    for (std::size_t first = 0; first + 1 < count; first += 6) {
      cells.assign(kIcpColumns, std::string());
      if (first + 5 >= count) {
        // A group cut short: what was read of it stays beside the error.
        cells[IcpColumn::Sponsor] = fieldOf(lookup, matches[first], "cell");
        cells[IcpColumn::Nature] = fieldOf(lookup, matches[first + 1], "cell");
        if (first + 2 < count)
          cells[IcpColumn::RecordId] = fieldOf(lookup, matches[first + 2], "id");
        failed = true;
        break;
      }
      cells[IcpColumn::Sponsor] = fieldOf(lookup, matches[first], "cell");
      cells[IcpColumn::Nature] = fieldOf(lookup, matches[first + 1], "cell");
      cells[IcpColumn::RecordId] = fieldOf(lookup, matches[first + 2], "id");
      cells[IcpColumn::License] = fieldOf(lookup, matches[first + 2], "license");
      cells[IcpColumn::SiteName] = fieldOf(lookup, matches[first + 3], "cell");
      cells[IcpColumn::HomePage] = fieldOf(lookup, matches[first + 4], "home");
      cells[IcpColumn::Approved] = fieldOf(lookup, matches[first + 5], "cell");
      rows.push_back(cells);
    }
  }
  // A failed request, a verification page, a page without records and without the no-record
  // notice are no answer: the line gets the error row instead of vanishing from the results.
  if (rows.empty()) failed = true;
  if (failed) {
    // The error row keeps whatever cells the cut-short group filled above.
    cells[IcpColumn::License] = queryError();
    rows.push_back(cells);
  }
  return page;
}

void IcpQuery::openQueryWebsite() { m_ui.openUrl(m_endpoints.visitUrl()); }

IcpRowCopy IcpQuery::copyRow(int row) const {
  IcpRowCopy result;
  // Nothing is copied while a run may still write the grid.
  if (row < 0 || row >= m_grid.rowCount() || !m_state.is(RunState::Idle)) return result;
  std::string text = m_grid.cell(row, IcpColumn::License);
  if (text.empty()) return result;
  result.tip = "[" + text + gbk("]复制成功！");
  result.copy = std::move(text);
  return result;
}

std::optional<std::uint32_t> IcpQuery::cellColor(std::string_view text) {
  if (text == noRecord()) return kRed;
  return std::nullopt;
}

std::vector<std::vector<std::string>> IcpQuery::exportTable(bool registeredOnly) const {
  constexpr int kExported = kIcpColumns - 1;  // the identifier column stays behind
  const std::vector<std::string> header = m_grid.header();
  const auto rows = m_grid.snapshot();
  std::vector<std::vector<std::string>> table;
  auto firstColumns = [&](const std::vector<std::string>& row) {
    std::vector<std::string> cells(row.begin(),
                                   row.begin() + std::min<std::size_t>(row.size(), kExported));
    // resize pads a short row with empty cells and cuts a long one.
    cells.resize(kExported);
    return cells;
  };
  table.push_back(firstColumns(header));
  for (const auto& row : rows) {
    // Only exact no-record rows are dropped; error rows stay in the export.
    if (registeredOnly && row[IcpColumn::License] == noRecord()) continue;
    table.push_back(firstColumns(row));
  }
  // The table ends with one empty row of kExported cells.
  table.emplace_back(kExported);
  return table;
}

void IcpQuery::shutdown() {
  // The stop comes first, the wake lets a pausing worker see it, and the join then waits for every
  // worker, picture loads included.
  m_workers.requestStop();
  wakePause();
  m_workers.joinAll();
}

}  // namespace veltor
