#include "icp/icp_query.h"

#include "core/service_hosts.h"
#include "core/ui_bridge.h"
#include "fetch/extract.h"
#include "fetch/page_fetcher.h"
#include "platform/charset.h"
#include "platform/http_client.h"
#include "platform/regexp.h"

#include <algorithm>

namespace veltor {
namespace {

constexpr std::string_view kPicturePath = "/validateCode";
constexpr std::string_view kQueryPath = "/icp/publish/query/icpMemoInfo_searchExecute.action";
constexpr std::string_view kVisitPath = "/publish/query/indexFirst.action";
constexpr std::string_view kFormType = "application/x-www-form-urlencoded";
constexpr std::string_view kCellStart = R"(<td align="center" class="bxy">)";
constexpr std::string_view kIdStart = "/icp/publish/query/icpMemoInfo_login.action?id=";
constexpr std::uint32_t kRed = 255;

const std::string& noRecord() { return gbk("没有符合条件的记录"); }
const std::string& queryError() { return gbk("查询出错！"); }
const std::string& codeRejected() { return gbk("验证码超时或计算错误！请重新查询"); }

bool blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string trimmed(std::string_view text) {
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return std::string(text);
}

std::string hexByte(unsigned char byte) {
  static constexpr char kHex[] = "0123456789ABCDEF";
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
std::vector<std::string> splitLines(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) end = text.size();
    lines.emplace_back(text.substr(start, end - start));
    if (end + 1 < text.size() && text[end] == '\r' && text[end + 1] == '\n') ++end;
    start = end + 1;
  }
  return lines;
}

bool hasImageSignature(std::string_view bytes) {
  return bytes.starts_with("\x89PNG") || bytes.starts_with("\xFF\xD8\xFF") ||
         bytes.starts_with("GIF8") || bytes.starts_with("BM");
}

std::string cellText(std::string_view match) { return TextBetween(match, kCellStart, "</td>"); }

}  // namespace

namespace icp_caption {
const std::string& idle() { return gbk("查 询"); }
const std::string& running() { return gbk("停 止"); }
}  // namespace icp_caption

IcpEndpoints IcpEndpoints::build(const ServiceHosts& hosts) {
  return {hosts.base("IcpInfo"), hosts.base("IcpMain")};
}

std::string IcpEndpoints::pictureUrl(bool backup) const {
  return host(backup) + std::string(kPicturePath);
}

std::string IcpEndpoints::queryUrl(bool backup) const {
  return host(backup) + std::string(kQueryPath);
}

std::string IcpEndpoints::visitUrl() const { return mainHost + std::string(kVisitPath); }

IcpQuery::IcpQuery(HttpClient& http, IcpEndpoints endpoints, UiBridge& ui,
                   std::chrono::milliseconds linePause)
    : m_http(http),
      m_endpoints(std::move(endpoints)),
      m_ui(ui),
      m_linePause(linePause),
      m_state(icp_caption::idle()) {
  m_grid.setSize(2, kIcpColumns);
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
  static const std::vector<int> widths = {28, 88, 108, 32, 123, 78, 98, 72, 0};
  return widths;
}

const std::string& IcpQuery::placeholder() { return gbk("请在此输入域名或备案号，每行一个"); }

void IcpQuery::setMemoText(std::string_view text) {
  setLines(text == placeholder() ? std::vector<std::string>() : splitLines(text));
}

void IcpQuery::setLines(std::vector<std::string> lines) {
  std::lock_guard lock(m_mutex);
  m_lines = std::move(lines);
}

std::vector<std::string> IcpQuery::lines() const {
  std::lock_guard lock(m_mutex);
  return m_lines;
}

void IcpQuery::icpLine1Click(bool backup) {
  {
    std::lock_guard lock(m_mutex);
    m_backup = backup;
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
  return (key >= U'0' && key <= U'9') || key == U'.' || key == U'+' || key == U'-' || key == 8;
}

void IcpQuery::setCode(std::string_view code) {
  std::string kept;
  for (const char c : code) {
    if (c != 8 && acceptsCodeKey(static_cast<unsigned char>(c))) kept += c;
  }
  std::lock_guard lock(m_mutex);
  m_code = std::move(kept);
}

std::string IcpQuery::code() const {
  std::lock_guard lock(m_mutex);
  return m_code;
}

std::string IcpQuery::NormaliseLine(std::string_view line) {
  std::string text = trimmed(asciiLower(removeAllNoCase(line, "http://")));
  if (text.starts_with("www.")) text.erase(0, 4);
  return text;
}

std::string IcpQuery::requestBody(std::string_view line, bool license, std::string_view code) {
  std::string body;
  if (license) {
    std::string upper(line);
    for (char& c : upper) {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    // PercentEncode already writes "%" and "+" as %XX; what is left to guard are "&" and "=".
    std::string encoded;
    for (const char c : PercentEncode(upper))
      encoded += c == '&' || c == '=' ? hexByte(static_cast<unsigned char>(c)) : std::string(1, c);
    body = "mainLicense=" + encoded;
  } else {
    body = "siteDomain=" + formSafe(line);
  }
  return body + "&verifyCode=" + formSafe(code);
}

IcpClick IcpQuery::cmdicpClick() {
  if (!m_state.is(icp_caption::idle())) {
    m_state.set(icp_caption::idle());
    m_workers.cancelRun();
    wakePause();
    return IcpClick::StopRequested;
  }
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
  const bool anyLine = std::any_of(lines.begin(), lines.end(),
                                   [](const std::string& line) { return !trimmed(line).empty(); });
  if (!anyLine) {
    m_ui.messageBox(gbk("请输入需要查询的域名或备案号！"), gbk("提示"));
    return IcpClick::NoInput;
  }
  if (code.empty()) {
    m_values.set("icpCodeBox", "1");
    icpImgReClick();
    return IcpClick::NeedCode;
  }
  {
    std::lock_guard write(m_writeMutex);
    std::lock_guard lock(m_mutex);
    run = ++m_run;
    m_rejected = false;
    m_grid.clearRows();
    m_grid.setCell(0, IcpColumn::Item, license ? gbk("备案号") : gbk("域名"));
  }
  setBusy(+1);
  m_state.set(icp_caption::running());
  m_workers.beginRun();
  m_workers.spawn([this, run, lines = std::move(lines), license, code = std::move(code), backup] {
    IcpQueryWorker(run, lines, license, code, backup);
  });
  return IcpClick::Started;
}

IcpClick IcpQuery::cmdicp2Click() {
  m_values.set("icpCodeBox", "");
  return cmdicpClick();
}

void IcpQuery::icpImgReClick() {
  pictureBusy(+1);
  m_workers.spawn([this] {
    loadPicture();
    pictureBusy(-1);
  });
}

bool IcpQuery::loadPicture() {
  const HttpReply reply = m_http.get(m_endpoints.pictureUrl(backup()), m_workers.cancelFlag());
  // An error page is no picture to answer.
  const bool ok = reply.ok() && reply.status < 400 && hasImageSignature(reply.body);
  int generation = 0;
  {
    std::lock_guard lock(m_mutex);
    m_picture.bytes = ok ? reply.body : std::string();
    m_picture.failed = !ok;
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
  return m_busyChanged.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                [this] { return m_pictureBusy == 0; });
}

bool IcpQuery::rejected() const {
  std::lock_guard lock(m_mutex);
  return m_rejected;
}

void IcpQuery::setBusy(int delta) {
  {
    std::lock_guard lock(m_busyMutex);
    m_busy += delta;
  }
  m_busyChanged.notify_all();
}

void IcpQuery::pictureBusy(int delta) {
  {
    std::lock_guard lock(m_busyMutex);
    m_pictureBusy += delta;
  }
  m_busyChanged.notify_all();
}

bool IcpQuery::waitIdle(int timeoutMs) const {
  std::unique_lock lock(m_busyMutex);
  return m_busyChanged.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                [this] { return m_busy == 0 && m_state.is(icp_caption::idle()); });
}

void IcpQuery::wakePause() {
  // Taking the lock orders this wake after a waiter's test of its condition.
  { std::lock_guard lock(m_pauseMutex); }
  m_pauseWake.notify_all();
}

bool IcpQuery::currentRun(long run) const {
  std::lock_guard lock(m_mutex);
  return m_run == run;
}

void IcpQuery::publishMemo() {
  std::string text;
  {
    std::lock_guard lock(m_mutex);
    for (std::size_t i = 0; i < m_lines.size(); ++i) {
      if (i > 0) text += "\r\n";
      text += m_lines[i];
    }
  }
  m_values.set("icpMemo", std::move(text));
}

void IcpQuery::IcpQueryWorker(long run, std::vector<std::string> lines, bool license,
                              std::string code, bool backup) {
  m_progress.begin(static_cast<int>(lines.size()));
  bool rejectedCode = false;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (m_workers.stopRequested() || !currentRun(run) || !m_state.is(icp_caption::running())) break;
    const std::string line = NormaliseLine(lines[i]);
    {
      std::lock_guard lock(m_mutex);
      if (i < m_lines.size()) m_lines[i] = line;
    }
    publishMemo();
    // A blank line asks nothing.
    if (line.empty()) {
      m_progress.step();
      continue;
    }
    m_progress.working(line);
    if (!queryLine(run, line, license, code, backup)) {
      rejectedCode = true;
      break;
    }
    m_progress.step();
    m_values.set("icpGridRow", std::to_string(m_grid.rowCount() - 2));
    // The pause spaces the requests; after the last one there is nothing to space.
    if (i + 1 == lines.size()) break;
    std::unique_lock lock(m_pauseMutex);
    m_pauseWake.wait_for(lock, m_linePause, [&] {
      return m_workers.stopRequested() || !currentRun(run) || !m_state.is(icp_caption::running());
    });
  }
  m_progress.end();
  if (rejectedCode && currentRun(run) && !m_workers.stopRequested()) {
    // The rows written so far stay; the box comes back with a fresh picture, and the confirmed
    // new code starts the list again from its first line.
    {
      std::lock_guard lock(m_mutex);
      m_code.clear();
      m_rejected = true;
    }
    m_values.set("icpVCode", "");
    m_state.set(icp_caption::idle());
    cmdicpClick();
  } else if (currentRun(run)) {
    m_state.compareAndSet(icp_caption::running(), icp_caption::idle());
  }
  setBusy(-1);
}

bool IcpQuery::queryLine(long run, const std::string& line, bool license, const std::string& code,
                         bool backup) {
  const HttpReply reply =
      m_http.post(m_endpoints.queryUrl(backup), requestBody(line, license, code), kFormType,
                  m_workers.cancelFlag());
  // A stop or the window's close cut the request: nothing to write.
  if (reply.error == HttpError::Cancelled) return true;

  std::vector<std::vector<std::string>> rows;
  if (!reply.ok() || reply.status >= 400) {
    std::vector<std::string> cells(kIcpColumns);
    cells[IcpColumn::License] = queryError();
    rows.push_back(std::move(cells));
  } else {
    IcpResultPage page = ReadResultPage(decodeReply(reply, ""));
    if (page.rejected) return false;
    rows = std::move(page.rows);
  }

  std::lock_guard write(m_writeMutex);
  if (!currentRun(run)) return true;
  for (auto& row : rows) {
    row[IcpColumn::Number] = std::to_string(m_grid.rowCount() - 1);
    row[IcpColumn::Item] = line;
    m_grid.appendRow(std::move(row));
  }
  return true;
}

IcpResultPage IcpQuery::ReadResultPage(std::string_view text) {
  IcpResultPage page;
  if (text.find(codeRejected()) != std::string_view::npos) {
    page.rejected = true;
    return page;
  }
  std::vector<std::vector<std::string>>& rows = page.rows;
  std::vector<std::string> cells(kIcpColumns);
  bool failed = false;
  const std::string section = removeAllNoCase(
      TextBetween(text, gbk(R"(<td align="center" class="by">详细信息</td>)"),
                  R"(<td height="20" colspan="8" align="center" bgcolor="#edf2f8"/>)"),
      "&nbsp;");
  if (section.find(noRecord()) != std::string::npos) {
    cells[IcpColumn::License] = noRecord();
    rows.push_back(cells);
  } else {
    TRegExp pattern;
    pattern.Pattern = uR"(<td align="center" class="bxy">((.|\n)*?)</td>)";
    pattern.IgnoreCase = true;
    pattern.Global = true;
    std::vector<std::string> matches;
    for (const auto& match : pattern.Execute(widen(section))) matches.push_back(narrow(match));
    const std::size_t count = matches.size();
    for (std::size_t first = 0; first + 1 < count; first += 6) {
      cells.assign(kIcpColumns, std::string());
      if (first + 5 >= count) {
        // A group cut short: what was read of it stays beside the error.
        cells[IcpColumn::Sponsor] = cellText(matches[first]);
        cells[IcpColumn::Nature] = cellText(matches[first + 1]);
        if (first + 2 < count) {
          cells[IcpColumn::RecordId] = TextBetween(matches[first + 2], kIdStart, "\"");
        }
        failed = true;
        break;
      }
      cells[IcpColumn::Sponsor] = cellText(matches[first]);
      cells[IcpColumn::Nature] = cellText(matches[first + 1]);
      cells[IcpColumn::RecordId] = TextBetween(matches[first + 2], kIdStart, "\"");
      cells[IcpColumn::License] = TextBetween(matches[first + 2], "color: blue\">", "</a>");
      cells[IcpColumn::SiteName] = cellText(matches[first + 3]);
      cells[IcpColumn::HomePage] = TextBetween(matches[first + 4], "target=\"_blank\">", "</a>");
      cells[IcpColumn::Approved] = cellText(matches[first + 5]);
      rows.push_back(cells);
    }
    // A page without records and without the no-record notice is not an answer: the line gets
    // the error row instead of vanishing from the results.
    if (rows.empty()) failed = true;
  }
  if (failed) {
    cells[IcpColumn::License] = queryError();
    rows.push_back(cells);
  }
  return page;
}

void IcpQuery::icpVisitNetClick() { m_ui.openUrl(m_endpoints.visitUrl()); }

IcpGridClickResult IcpQuery::icpGridClick(int row) const {
  IcpGridClickResult result;
  if (row < 1 || row > m_grid.rowCount() - 2 || !m_state.is(icp_caption::idle())) return result;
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
  const auto rows = m_grid.snapshot();
  std::vector<std::vector<std::string>> table;
  auto firstColumns = [&](const std::vector<std::string>& row) {
    std::vector<std::string> cells(row.begin(),
                                   row.begin() + std::min<std::size_t>(row.size(), kExported));
    cells.resize(kExported);
    return cells;
  };
  if (!rows.empty()) table.push_back(firstColumns(rows.front()));
  for (std::size_t r = 1; r + 1 < rows.size(); ++r) {
    if (registeredOnly && rows[r][IcpColumn::License] == noRecord()) continue;
    table.push_back(firstColumns(rows[r]));
  }
  table.emplace_back(kExported);
  return table;
}

void IcpQuery::shutdown() {
  m_workers.requestStop();
  wakePause();
  m_workers.joinAll();
}

}  // namespace veltor
