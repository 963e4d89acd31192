#include "stats/stat_fetch.h"

#include "core/service_hosts.h"
#include "fetch/extract.h"
#include "fetch/page_fetcher.h"
#include "platform/charset.h"
#include "platform/http_client.h"

namespace veltor {
namespace {

constexpr std::string_view kFormType = "application/x-www-form-urlencoded";
constexpr std::string_view k51LaPath = "/report/0_help.asp";
constexpr std::string_view kCnzzPath = "/v1/login.php";

constexpr std::string_view kCnzzTodayStart =
    "<td style=\"text-align: right;\" height=\"30\"><strong>";
constexpr std::string_view kCnzzYesterdayStart =
    "<td height=\"30\" style=\"text-align: right;\"><strong>";
constexpr std::string_view kCnzzCell = "<td class=\"num1\"><strong>";

char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Removes the first "<strong>" of TEXT, letters compared without regard to case.
void removeFirstStrong(std::string& text) {
  static constexpr std::string_view kTag = "<strong>";
  for (std::size_t at = 0; at + kTag.size() <= text.size(); ++at) {
    std::size_t i = 0;
    while (i < kTag.size() && lowerAscii(text[at + i]) == kTag[i]) ++i;
    if (i == kTag.size()) {
      text.erase(at, kTag.size());
      return;
    }
  }
}

// PV, UV and IP of one day's row: the three number cells in turn.
void cutCnzzDay(std::string_view page, std::string_view start, std::string& pv, std::string& uv,
                std::string& ip) {
  std::string section = TextBetween(page, start, "</tr>");
  pv = CountBetween(section, kCnzzCell, "</strong>");
  removeFirstStrong(section);
  uv = CountBetween(section, kCnzzCell, "</strong>");
  removeFirstStrong(section);
  ip = CountBetween(section, kCnzzCell, "</strong>");
}

void cut51LaDay(std::string_view page, const std::string& day, std::string& ip, std::string& pv,
                std::string& uv) {
  const std::string section = TextBetween(page, day, "</tr>");
  ip = CountBetween(section, "</td><td>", "IP</td>");
  pv = CountBetween(section, "IP</td><td>", "PV</td>");
  uv = CountBetween(section, "PV</td><td>", "UV</td>");
}

}  // namespace

StatEndpoints StatEndpoints::build(const ServiceHosts& hosts) {
  return {hosts.base("Stat51La"), hosts.base("StatCnzz"), hosts.base("CnzzHome")};
}

std::string formValue(std::string_view text) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '-' || c == '.' || c == '_' || c == '~';
    if (plain) {
      out.push_back(ch);
    } else {
      out.push_back('%');
      out.push_back(kDigits[c >> 4]);
      out.push_back(kDigits[c & 0x0F]);
    }
  }
  return out;
}

std::string statRequestUrl(const StatEndpoints& endpoints, const StatRecord& record) {
  switch (record.provider) {
    case kProvider51La:
      return endpoints.la51 + std::string(k51LaPath);
    case kProviderCnzz:
      return endpoints.cnzz + std::string(kCnzzPath);
    default:
      return {};
  }
}

std::string statRequestBody(const StatRecord& record) {
  switch (record.provider) {
    case kProvider51La:
      return "id=" + formValue(record.id) + "&t=chalogin&lookpass=" + formValue(record.password);
    case kProviderCnzz:
      return "t=login&siteid=" + formValue(record.id) + "&password=" + formValue(record.password);
    default:
      return {};
  }
}

StatFigures cut51LaFigures(std::string_view page) {
  std::string text;
  text.reserve(page.size());
  for (char c : page) {
    if (c != '\r' && c != '\n' && c != '\t') text.push_back(c);
  }
  StatFigures f;
  cut51LaDay(text, gbk("今日流量"), f.ipToday, f.pvToday, f.uvToday);
  cut51LaDay(text, gbk("昨日流量"), f.ipYesterday, f.pvYesterday, f.uvYesterday);
  return f;
}

StatFigures cutCnzzFigures(std::string_view page) {
  StatFigures f;
  cutCnzzDay(page, kCnzzTodayStart, f.pvToday, f.uvToday, f.ipToday);
  cutCnzzDay(page, kCnzzYesterdayStart, f.pvYesterday, f.uvYesterday, f.ipYesterday);
  return f;
}

StatFetch FetchStatFigures(HttpClient& http, const StatEndpoints& endpoints,
                           const StatRecord& record, const std::atomic<bool>* cancel) {
  StatFetch result;
  const std::string url = statRequestUrl(endpoints, record);
  if (url.empty()) return result;
  if (!record.passwordUnreadable.empty()) {
    result.outcome = StatOutcome::NoPassword;
    return result;
  }
  const HttpReply reply = http.post(url, statRequestBody(record), kFormType, cancel);
  std::optional<std::string> text;
  if (reply.ok()) text = DecodeBody(reply.body, "gb2312");
  if (!text) {
    result.outcome = StatOutcome::Failed;
    return result;
  }
  // Both services answer a wrong view password with their login form instead of the report.
  if (text->find("type=\"password\"") != std::string::npos) {
    result.outcome = StatOutcome::Refused;
    return result;
  }
  result.outcome = StatOutcome::Done;
  result.figures = record.provider == kProvider51La ? cut51LaFigures(*text) : cutCnzzFigures(*text);
  return result;
}

std::string statDetailUrl(const StatEndpoints& endpoints, const StatRecord& record) {
  switch (record.provider) {
    case kProvider51La:
      return endpoints.la51 + std::string(k51LaPath) + "?id=" + formValue(record.id) +
             "&t=chalogin&lookpass=" + formValue(record.password);
    case kProviderCnzz:
      return endpoints.cnzzHome;
    default:
      return {};
  }
}

}  // namespace veltor
