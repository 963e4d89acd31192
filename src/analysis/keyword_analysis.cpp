#include "analysis/keyword_analysis.h"

#include "core/service_hosts.h"
#include "fetch/extract.h"
#include "fetch/page_fetcher.h"
#include "platform/charset.h"
#include "platform/regexp.h"

namespace veltor {

namespace analysis_caption {
const std::string& idle() { return gbk("查 询"); }
const std::string& running() { return gbk("停 止"); }
const std::string& stopping() { return gbk("停止中"); }
}  // namespace analysis_caption

namespace {

constexpr std::string_view kBaiduBlockStart =
    "<table cellpadding=\"0\" cellspacing=\"0\" class=\"result\" id=";
constexpr std::string_view kBaiduBlockEnd = "</td></tr></table><br>";
constexpr std::string_view kGreen = "<span class=\"g\">";
constexpr std::string_view kTitleStart = "target=\"_blank\">";
constexpr std::string_view kDescriptionStart = "<font size=-1> ";
constexpr std::string_view kDescriptionEnd = "<br><span class=\"g\">";
// The Alexa reply's rank: double quote, blank, TEXT, equals sign, double quote … quote, slash, >.
constexpr std::string_view kAlexaStart = "\" TEXT=\"";
constexpr std::string_view kAlexaEnd = "\"/>";
constexpr std::string_view kOff = "--";

std::string withoutEmphasis(std::string_view text) {
  std::string result(text);
  for (std::string_view tag : {"<em>", "</em>", "<b>", "</b>"})
    result = removeAllNoCase(result, tag);
  return result;
}

std::string trimmed(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return std::string(text);
}

std::string snapshotOf(std::string_view block, std::string_view afterGreen) {
  return removeAll(CountBetween(block, std::string(kGreen) + std::string(afterGreen), "</span>"),
                   "...");
}

bool contains(std::string_view text, std::string_view part) {
  return FindMarker(text, part) != std::string_view::npos;
}

std::vector<std::string> matches(TRegExp& re, std::u16string_view pattern, std::string_view page) {
  re.Pattern.assign(pattern);
  re.IgnoreCase = true;
  re.Global = true;
  std::vector<std::string> result;
  for (const std::u16string& match : re.Execute(widen(page))) result.push_back(narrow(match));
  return result;
}

}  // namespace

AnalysisEndpoints AnalysisEndpoints::build(const ServiceHosts& hosts) {
  const std::string baidu = hosts.base("BaiduSearch");
  const std::string google = hosts.base("GoogleSearch");
  AnalysisEndpoints e;
  e.baiduList = baidu + "/s?rn=100&q1=";
  e.googleList = google + "/search?hl=zh-CN&num=100&q=";
  e.BaiduSearchUrl = baidu + "/s?wd=";
  e.BaiduSiteUrl = baidu + "/s?wd=site%3A";
  e.GoogleSiteUrl = google + "/search?hl=zh-CN&q=site%3A";
  e.AlexaDataUrl = hosts.base("AlexaData") + "/data/?cli=10&dat=snba&ver=7.0&url=";
  e.PageRankHost = hosts.base("PageRank");
  return e;
}

std::vector<AnalysisEntry> BaiduEntries(std::string_view page, TRegExp& re) {
  std::vector<AnalysisEntry> entries;
  const std::u16string_view pattern =
      u"(<table cellpadding=\"0\" cellspacing=\"0\" class=\"result\" id=)((.|\\n)*?)"
      u"(</td></tr></table><br>)";
  for (const std::string& match : matches(re, pattern, page)) {
    const std::string block = withoutEmphasis(match);
    AnalysisEntry entry;
    entry.address = trimmed(TextBetween(block, kGreen, " "));
    entry.title = TextBetween(block, kTitleStart, "</a>");
    entry.description = TextBetween(block, kDescriptionStart, kDescriptionEnd);
    entry.snapshot = snapshotOf(block, entry.address);
    entries.push_back(std::move(entry));
  }
  return entries;
}

std::vector<AnalysisEntry> GoogleEntries(std::string_view page, TRegExp& re) {
  std::vector<AnalysisEntry> entries;
  for (const std::string& match : matches(re, u"(<cite>)(.*?)(</cite>)", page)) {
    AnalysisEntry entry;
    entry.address = trimmed(TextBetween(withoutEmphasis(match), "<cite>", "</cite>"));
    entries.push_back(std::move(entry));
  }
  return entries;
}

AnalysisEntry BaiduFirstBlock(std::string_view page, std::string_view site) {
  const std::string block = withoutEmphasis(TextBetween(page, kBaiduBlockStart, kBaiduBlockEnd));
  AnalysisEntry entry;
  entry.address = std::string(site);
  entry.title = TextBetween(block, kTitleStart, "</a>");
  entry.description = TextBetween(block, kDescriptionStart, kDescriptionEnd);
  entry.snapshot = snapshotOf(block, std::string(site) + "/");
  return entry;
}

bool IsHomePage(std::string_view address) {
  const std::size_t slash = address.find('/');
  if (address.empty()) return true;
  return slash != std::string_view::npos && slash + 1 == address.size();
}

std::string SiteOf(std::string_view address) {
  const std::size_t slash = address.find('/');
  return slash == std::string_view::npos ? std::string() : std::string(address.substr(0, slash));
}

KeywordAnalysis::KeywordAnalysis(HttpClient& http, AnalysisEndpoints endpoints)
    : m_http(http), m_endpoints(std::move(endpoints)), m_state(analysis_caption::idle()) {
  m_grid.setHeader(header());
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

bool KeywordAnalysis::cmdkwaClick(const AnalysisRequest& request) {
  if (m_state.is(analysis_caption::running())) {
    requestStop();
    return false;
  }
  return start(request);
}

bool KeywordAnalysis::start(const AnalysisRequest& request) {
  if (m_workers.stopRequested()) return false;
  if (!m_state.compareAndSet(analysis_caption::idle(), analysis_caption::running())) return false;
  m_workers.beginRun();
  m_workers.spawn([this, request] { AnalysisWorker(request); });
  return true;
}

bool KeywordAnalysis::requestStop() {
  if (!m_state.compareAndSet(analysis_caption::running(), analysis_caption::stopping()))
    return false;
  m_workers.cancelRun();
  return true;
}

std::string KeywordAnalysis::fetch(std::string_view charset, const std::string& url) const {
  return PageFetcher(m_http, m_workers.cancelFlag()).FetchPage(charset, url);
}

void KeywordAnalysis::AnalysisWorker(AnalysisRequest request) {
  m_grid.clearRows();
  TRegExp re;
  phaseA(request, re);
  phaseB(request);
  m_progress.end();
  m_state.set(analysis_caption::idle());
}

void KeywordAnalysis::phaseA(const AnalysisRequest& request, TRegExp& re) {
  const bool baidu = request.engine == AnalysisEngine::Baidu;
  std::vector<AnalysisEntry> entries;
  if (baidu) {
    const std::string page = fetch("gb2312", m_endpoints.baiduList + request.keyword);
    m_values.set("kwa_total", gbk("搜索结果数：") + BaiduCount(page));
    entries = BaiduEntries(page, re);
  } else {
    const std::string page = fetch("utf-8", m_endpoints.googleList + request.keyword);
    m_values.set("kwa_total", gbk("搜索结果数：") + GoogleCount(page));
    entries = GoogleEntries(page, re);
  }
  const std::string& ownMark = baidu ? m_endpoints.baiduOwnMark : m_endpoints.googleOwnMark;
  int homes = 0;
  int own = 0;
  int k = 0;
  for (AnalysisEntry& entry : entries) {
    if (IsHomePage(entry.address)) ++homes;
    if (contains(entry.address, ownMark)) ++own;
    std::vector<std::string> row(AnalysisColumnCount);
    row[Number] = std::to_string(++k);
    row[Address] = std::move(entry.address);
    if (baidu) {
      row[Title] = std::move(entry.title);
      row[Description] = std::move(entry.description);
      row[BaiduSnapshot] = std::move(entry.snapshot);
    }
    m_grid.appendRow(std::move(row));
  }
  m_values.set("kwa_rcount", gbk("首页数目：") + std::to_string(homes));
  m_values.set("kwa_scount", gbk(baidu ? "百度数目：" : "谷歌数目：") + std::to_string(own));
}

void KeywordAnalysis::phaseB(const AnalysisRequest& request) {
  const int last = m_grid.rowCount() - 2;
  m_progress.begin(last);
  for (int r = 1; r <= last; ++r) {
    if (m_workers.runCancelled()) break;
    const std::string s = SiteOf(m_grid.cell(r, Address));
    m_progress.working(s);
    if (request.engine == AnalysisEngine::Google) {
      const AnalysisEntry block =
          BaiduFirstBlock(fetch("gb2312", m_endpoints.BaiduSearchUrl + s), s);
      m_grid.setCell(r, Title, block.title);
      m_grid.setCell(r, Description, block.description);
      m_grid.setCell(r, BaiduSnapshot, block.snapshot);
    }
    m_grid.setCell(r, BaiduIndex,
                   request.baiduIndex ? BaiduCount(fetch("gb2312", m_endpoints.BaiduSiteUrl + s))
                                      : std::string(kOff));
    m_grid.setCell(r, GoogleIndex,
                   request.googleIndex ? GoogleCount(fetch("utf-8", m_endpoints.GoogleSiteUrl + s))
                                       : std::string(kOff));
    m_grid.setCell(r, PageRankColumn,
                   request.pageRank
                       ? PageRankValue(fetch("", PageRankUrl(m_endpoints.PageRankHost, s)))
                       : std::string(kOff));
    m_grid.setCell(r, AlexaRank,
                   request.alexa ? CountBetween(fetch("utf-8", m_endpoints.AlexaDataUrl + s),
                                                kAlexaStart, kAlexaEnd)
                                 : std::string(kOff));
    m_progress.step();
    if (!m_state.is(analysis_caption::running())) break;
  }
}

void KeywordAnalysis::shutdown() {
  m_workers.requestStop();
  m_workers.joinAll();
}

bool KeywordAnalysis::waitIdle(int timeoutMs) const {
  return m_state.waitFor(analysis_caption::idle(), timeoutMs);
}

}  // namespace veltor
