/*
 * Parses the two RDAP JSON documents into plain structures without throwing. parseBounded applies
 * the size and depth limits of json_reply.h before nlohmann parses with exceptions off, and every
 * string taken out passes through cleanText. RdapBootstrap::parse builds a map from each
 * lower-cased label suffix to one base URL ending in '/', and serviceFor searches that map from
 * the whole name down to shorter suffixes. readRdapDomain reads one domain object through the
 * small helpers, and fillFrom later merges a second such record into its gaps. eppStatus,
 * eppStatusInChinese and parseRfc3339 turn the strings read into EPP names, display words and
 * moments.
 */
#include "services/rdap.h"

#include "services/json_reply.h"

#include <nlohmann/json.hpp>

#include <array>
#include <cstdio>
#include <utility>

namespace veltor {
namespace {

using Json = nlohmann::json;

// JSON parsed within the bounds of services/json_reply.h, or a discarded value with PROBLEM set.
Json parseBounded(std::string_view json, std::string& problem) {
  // An oversized or too deep text is refused before parsing, and the discarded value reports that
  // failure the same way a parse error does.
  problem = jsonBoundsProblem(json);
  if (!problem.empty()) return Json(Json::value_t::discarded);
  // The final false makes a parse error yield a discarded value instead of an exception; this is
  // what keeps the readers from throwing.
  Json parsed = Json::parse(json.begin(), json.end(), nullptr, false);
  if (parsed.is_discarded()) problem = "回复不是 JSON";
  return parsed;
}

// A string of the reply, cleaned (jsonCleanText), with the blanks at either end gone.
std::string cleanText(std::string_view text) {
  const std::string out = jsonCleanText(text);
  // Only spaces are trimmed here. Example: "  Acme  " gives first 2 and last 5, so substr(2, 4) is
  // "Acme".
  const std::size_t first = out.find_first_not_of(' ');
  // A text of blanks only yields npos, which gives an empty result instead of a substr from npos.
  if (first == std::string::npos) return {};
  return out.substr(first, out.find_last_not_of(' ') - first + 1);
}

// The cleaned string at KEY of OBJECT; empty when absent or not a string.
std::string stringAt(const Json& object, std::string_view key) {
  if (!object.is_object()) return {};
  const auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return {};
  return cleanText(it->get_ref<const std::string&>());
}

// The array at KEY of OBJECT, or an empty one.
const Json& arrayAt(const Json& object, std::string_view key) {
  // A static empty array lets callers hold a reference in a range-for with no copy and no null
  // check.
  static const Json kEmpty = Json::array();
  if (!object.is_object()) return kEmpty;
  const auto it = object.find(key);
  return it != object.end() && it->is_array() ? *it : kEmpty;
}

// Only ASCII A-Z change, so UTF-8 multibyte bytes pass through untouched and comparisons do not
// depend on a locale.
char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lowered(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = lowerAscii(c);
  return out;
}

// An absolute http(s) URL of printable ASCII without blanks or characters that would need
// quoting; anything else from a reply is not asked.
bool plainHttpUrl(std::string_view url) {
  const std::string lower = lowered(url.substr(0, 8));
  const std::size_t scheme =
      lower.starts_with("https://") ? 8 : (lower.starts_with("http://") ? 7 : 0);
  // Refused: no http(s) scheme, nothing after the scheme, or more than 2048 characters.
  if (scheme == 0 || url.size() <= scheme || url.size() > 2048) return false;
  for (const char c : url) {
    const auto byte = static_cast<unsigned char>(c);
    // Control characters, space, DEL and every non-ASCII byte are refused, as are the quoting
    // characters listed below.
    if (byte <= 0x20 || byte >= 0x7F) return false;
    if (std::string_view("\"<>\\^`{|}").find(c) != std::string_view::npos) return false;
  }
  return url[scheme] != '/';
}

// The registrar entity's full name from its jCard ("vcardArray": ["vcard", [[name, params, type,
// value], …]]).
std::string vcardName(const Json& entity) {
  const Json& card = arrayAt(entity, "vcardArray");
  // Only the second element, the property list, is read; a card with fewer than 2 elements yields
  // no name.
  if (card.size() < 2 || !card[1].is_array()) return {};
  for (const Json& property : card[1]) {
    // A property needs name, params, type and value; a short or malformed one is skipped instead
    // of failing the entity.
    if (!property.is_array() || property.size() < 4 || !property[0].is_string()) continue;
    // Property names compare case-insensitively, and the first "fn" with a string value wins.
    if (lowered(property[0].get_ref<const std::string&>()) != "fn" || !property[3].is_string())
      continue;
    return cleanText(property[3].get_ref<const std::string&>());
  }
  return {};
}

bool hasRole(const Json& entity, std::string_view role) {
  for (const Json& r : arrayAt(entity, "roles")) {
    // Roles are lowered before the comparison, so callers pass the role in lower case.
    if (r.is_string() && lowered(r.get_ref<const std::string&>()) == role) return true;
  }
  return false;
}

void readRegistrar(const Json& entity, RdapDomain& domain) {
  // The jCard name comes first and the handle is the fallback; registrarId comes only from
  // publicIds.
  domain.registrar = vcardName(entity);
  if (domain.registrar.empty()) domain.registrar = stringAt(entity, "handle");
  for (const Json& id : arrayAt(entity, "publicIds")) {
    // The id type is compared lowered, so "IANA Registrar ID" matches.
    if (lowered(stringAt(id, "type")) != "iana registrar id") continue;
    const auto it = id.find("identifier");
    if (it == id.end()) continue;
    // The identifier may be a string or an unsigned number; a negative, fractional or other value
    // leaves registrarId as it was.
    if (it->is_string())
      domain.registrarId = cleanText(it->get_ref<const std::string&>());
    else if (it->is_number_unsigned())
      domain.registrarId = std::to_string(it->get<std::uint64_t>());
    // The first id that gives a non-empty value ends the search; an empty one lets a later id be
    // tried.
    if (!domain.registrarId.empty()) return;
  }
}

// The text is kept even when it does not parse, so present() can be true while time is nullopt.
RdapDate dateOf(const std::string& text) { return {text, parseRfc3339(text)}; }

void readEvents(const Json& object, RdapDomain& domain) {
  for (const Json& event : arrayAt(object, "events")) {
    const std::string action = lowered(stringAt(event, "eventAction"));
    // Any other action maps to null and is ignored.
    RdapDate* date = action == "registration"   ? &domain.registered
                     : action == "expiration"   ? &domain.expires
                     : action == "last changed" ? &domain.updated
                                                : nullptr;
    // The first event of an action counts; a registry lists each once.
    if (date && !date->present()) *date = dateOf(stringAt(event, "eventDate"));
  }
}

std::string relatedLink(const Json& object) {
  for (const Json& link : arrayAt(object, "links")) {
    if (lowered(stringAt(link, "rel")) != "related") continue;
    const std::string type = lowered(stringAt(link, "type"));
    // A link with no type is accepted; a typed link must be RDAP JSON, so a registrar's HTML page
    // is passed over.
    if (!type.empty() && type != "application/rdap+json") continue;
    const std::string href = stringAt(link, "href");
    // A bad href lets a later related link be tried; the first acceptable one is returned.
    if (plainHttpUrl(href)) return href;
  }
  return {};
}

int digits(std::string_view text, std::size_t at, std::size_t count) {
  // -1 covers both a text too short and a non-digit, so callers test each result for < 0. At most
  // 4 digits are asked for, so the int cannot overflow.
  if (at + count > text.size()) return -1;
  int value = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return -1;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

}  // namespace

std::optional<RdapBootstrap> RdapBootstrap::parse(std::string_view json, std::string* problem) {
  std::string why;
  const Json root = parseBounded(json, why);
  // The reason is written only when the caller passed a PROBLEM pointer.
  const auto fail = [&](std::string text) -> std::optional<RdapBootstrap> {
    if (problem) *problem = std::move(text);
    return std::nullopt;
  };
  if (root.is_discarded()) return fail(why);
  if (!root.is_object() || !root.contains("services") || !root["services"].is_array())
    return fail("不是 RDAP 引导文件（没有 services 列表）");
  RdapBootstrap bootstrap;
  for (const Json& service : root["services"]) {
    // Each entry must be [labels, urls] with both arrays; any other shape is skipped, not fatal.
    if (!service.is_array() || service.size() < 2 || !service[0].is_array() ||
        !service[1].is_array())
      continue;
    std::string chosen;
    for (const Json& url : service[1]) {
      if (!url.is_string()) continue;
      const std::string& text = url.get_ref<const std::string&>();
      if (!plainHttpUrl(text)) continue;
      const bool secure = lowered(text.substr(0, 8)) == "https://";
      if (chosen.empty() || (secure && lowered(chosen.substr(0, 8)) != "https://")) chosen = text;
    }
    if (chosen.empty()) continue;
    // askRdapDomain appends "domain/<name>" directly to this base, so the base must end in '/'.
    if (chosen.back() != '/') chosen += '/';
    for (const Json& label : service[0]) {
      if (!label.is_string()) continue;
      // Labels are lowered and stripped of trailing dots, so "COM." and "com" become the same key.
      std::string suffix = lowered(cleanText(label.get_ref<const std::string&>()));
      while (!suffix.empty() && suffix.back() == '.') suffix.pop_back();
      // The first entry naming a suffix keeps it.
      if (!suffix.empty()) bootstrap.m_services.emplace(std::move(suffix), chosen);
    }
  }
  // A file whose every entry was skipped counts as a failure, so a parsed bootstrap never has an
  // empty map.
  if (bootstrap.m_services.empty()) return fail("RDAP 引导文件没有列出任何服务");
  return bootstrap;
}

std::string RdapKeptBootstrap::text() const {
  Json kept = Json::object();
  kept["source"] = source;
  // The time is stored as whole seconds since the epoch, which read() turns back into sys_seconds.
  kept["fetched"] = fetched.time_since_epoch().count();
  kept["file"] = file;
  // Invalid UTF-8 in the fetched body is replaced instead of making dump throw.
  return kept.dump(1, ' ', false, Json::error_handler_t::replace);
}

std::optional<RdapKeptBootstrap> RdapKeptBootstrap::read(std::string_view text) {
  // The file is a string inside, escaped: room for a whole bootstrap file written out.
  if (text.size() > 8 * kMaxRdapJson || jsonTooDeep(text)) return std::nullopt;
  // The text is parsed without exceptions; only an object with string source, integer fetched and
  // string file counts as a kept copy.
  const Json kept = Json::parse(text.begin(), text.end(), nullptr, false);
  if (!kept.is_object()) return std::nullopt;
  const auto source = kept.find("source");
  const auto fetched = kept.find("fetched");
  const auto file = kept.find("file");
  if (source == kept.end() || !source->is_string() || fetched == kept.end() ||
      !fetched->is_number_integer() || file == kept.end() || !file->is_string())
    return std::nullopt;
  return RdapKeptBootstrap{
      source->get<std::string>(),
      std::chrono::sys_seconds(std::chrono::seconds(fetched->get<long long>())),
      file->get<std::string>()};
}

std::string RdapBootstrap::serviceFor(std::string_view domain) const {
  // The name is lowered and its trailing dots are dropped, the same way parse stored the suffixes.
  std::string name = lowered(domain);
  while (!name.empty() && name.back() == '.') name.pop_back();
  std::string_view rest = name;
  // The longest suffix is tried first: "a.example.co.uk" tries the whole name, then
  // "example.co.uk", "co.uk" and "uk", and stops at the first match. std::less<> lets find take
  // the string_view without building a string.
  while (!rest.empty()) {
    if (const auto it = m_services.find(rest); it != m_services.end()) return it->second;
    const std::size_t dot = rest.find('.');
    // When no dot is left, the last label has been tried without a match.
    if (dot == std::string_view::npos) break;
    rest.remove_prefix(dot + 1);
  }
  return {};
}

std::string RdapDate::utc() const {
  if (!time) return {};
  // floor, not truncation, keeps the time of day non-negative for moments before 1970.
  const auto days = std::chrono::floor<std::chrono::days>(*time);
  const std::chrono::year_month_day ymd(days);
  const std::chrono::hh_mm_ss hms(*time - days);
  char buffer[32];
  // Example: 1997-09-15 04:00:00 UTC prints as "1997-09-15T04:00:00Z".
  std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02uT%02d:%02d:%02dZ",
                static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                static_cast<unsigned>(ymd.day()), static_cast<int>(hms.hours().count()),
                static_cast<int>(hms.minutes().count()), static_cast<int>(hms.seconds().count()));
  return buffer;
}

void RdapDomain::fillFrom(const RdapDomain& other) {
  // The field is copied only when the caller says this record lacks it.
  const auto fill = [](auto& mine, const auto& theirs, bool missing) {
    if (missing) mine = theirs;
  };
  fill(domain, other.domain, domain.empty());
  // Registrar name and id move as a pair, and only when both are empty, so a name from one reply
  // never sits beside an id from another.
  if (registrar.empty() && registrarId.empty()) {
    registrar = other.registrar;
    registrarId = other.registrarId;
  }
  fill(registered, other.registered, !registered.present());
  fill(expires, other.expires, !expires.present());
  fill(updated, other.updated, !updated.present());
  fill(status, other.status, status.empty());
  // status and nameservers are taken whole, not merged element by element; related is not filled.
  fill(nameservers, other.nameservers, nameservers.empty());
  fill(dnssec, other.dnssec, !dnssec.has_value());
}

RdapDomainRead readRdapDomain(std::string_view json) {
  RdapDomainRead read;
  // On failure parseBounded has already written the reason into read.problem.
  const Json root = parseBounded(json, read.problem);
  if (root.is_discarded()) return read;
  if (!root.is_object()) {
    read.problem = "回复不是 JSON 对象";
    return read;
  }
  // objectClassName is compared lowered; a missing one reads as empty and is refused.
  if (lowered(stringAt(root, "objectClassName")) != "domain") {
    read.problem = "回复不是 RDAP 域名对象";
    return read;
  }
  RdapDomain domain;
  domain.domain = stringAt(root, "ldhName");
  if (domain.domain.empty()) domain.domain = stringAt(root, "unicodeName");
  for (const Json& entity : arrayAt(root, "entities")) {
    // Only the first entity with the registrar role is read, and nested entities are not searched.
    if (hasRole(entity, "registrar")) {
      readRegistrar(entity, domain);
      break;
    }
  }
  readEvents(root, domain);
  for (const Json& status : arrayAt(root, "status")) {
    if (!status.is_string()) continue;
    std::string text = cleanText(status.get_ref<const std::string&>());
    if (!text.empty()) domain.status.push_back(std::move(text));
  }
  for (const Json& server : arrayAt(root, "nameservers")) {
    std::string name = stringAt(server, "ldhName");
    if (name.empty()) name = stringAt(server, "unicodeName");
    if (!name.empty()) domain.nameservers.push_back(std::move(name));
  }
  if (const auto secure = root.find("secureDNS"); secure != root.end() && secure->is_object()) {
    const auto signed_ = secure->find("delegationSigned");
    // dnssec stays nullopt unless delegationSigned is a JSON boolean; the string "true" counts as
    // no answer.
    if (signed_ != secure->end() && signed_->is_boolean()) domain.dnssec = signed_->get<bool>();
  }
  domain.related = relatedLink(root);
  // domain is set only here, so each earlier return leaves it nullopt with problem explaining why.
  read.domain = std::move(domain);
  return read;
}

std::string eppStatus(std::string_view rdapStatus) {
  std::string given = cleanText(rdapStatus);
  // A space, underscore or hyphen marks the RDAP spelling, and only then is the whole text
  // lowered.
  const bool spaced = given.find_first_of(" _-") != std::string::npos;
  // A name already in camel case ("clientHold", as some servers give it) keeps its capitals.
  if (spaced) given = lowered(given);
  // The exact text "active" maps to EPP's "ok".
  if (given == "active") return "ok";
  std::string out;
  bool upper = false;
  for (const char c : given) {
    if (c == ' ' || c == '_' || c == '-') {
      // A separator capitalises the next letter only when something has already been kept, so
      // leading separators vanish without effect.
      upper = !out.empty();
      continue;
    }
    // The first kept character is always lowered: "client hold" gives "clientHold", and
    // "ClientHold" gives "clientHold". A digit after a separator is kept as it is, and the pending
    // capital is dropped.
    if (out.empty())
      out += lowerAscii(c);
    else if (upper && c >= 'a' && c <= 'z')
      out += static_cast<char>(c - 'a' + 'A');
    else
      out += c;
    upper = false;
  }
  return out;
}

std::string_view eppStatusInChinese(std::string_view epp) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 28> kWords = {{
      {"ok", "正常"},
      {"inactive", "未激活"},
      {"clientDeleteProhibited", "禁止删除"},
      {"clientTransferProhibited", "禁止转移"},
      {"clientUpdateProhibited", "禁止更新"},
      {"clientRenewProhibited", "禁止续费"},
      {"clientHold", "暂停解析"},
      {"serverDeleteProhibited", "注册局禁止删除"},
      {"serverTransferProhibited", "注册局禁止转移"},
      {"serverUpdateProhibited", "注册局禁止更新"},
      {"serverRenewProhibited", "注册局禁止续费"},
      {"serverHold", "注册局暂停解析"},
      {"pendingCreate", "等待注册"},
      {"pendingDelete", "等待删除"},
      {"pendingRenew", "等待续费"},
      {"pendingRestore", "等待恢复"},
      {"pendingTransfer", "等待转移"},
      {"pendingUpdate", "等待更新"},
      {"addPeriod", "注册宽限期"},
      {"autoRenewPeriod", "自动续费宽限期"},
      {"renewPeriod", "续费宽限期"},
      {"transferPeriod", "转移宽限期"},
      {"redemptionPeriod", "赎回期"},
      {"locked", "已锁定"},
      {"transferProhibited", "禁止转移"},
      {"updateProhibited", "禁止更新"},
      {"deleteProhibited", "禁止删除"},
      {"renewProhibited", "禁止续费"},
  }};
  // Linear, exact and case-sensitive search, so it expects eppStatus output.
  for (const auto& [name, words] : kWords) {
    if (name == epp) return words;
  }
  return {};
}

std::optional<std::chrono::sys_seconds> parseRfc3339(std::string_view text) {
  using namespace std::chrono;
  // Fields sit at fixed positions of YYYY-MM-DDTHH:MM:SS. Once every digits call succeeds, the
  // text has at least 19 characters, so the separator indexes below are in range.
  const int y = digits(text, 0, 4);
  const int mo = digits(text, 5, 2);
  const int d = digits(text, 8, 2);
  const int h = digits(text, 11, 2);
  const int mi = digits(text, 14, 2);
  const int s = digits(text, 17, 2);
  if (y < 0 || mo < 0 || d < 0 || h < 0 || mi < 0 || s < 0) return std::nullopt;
  if (text[4] != '-' || text[7] != '-' || text[13] != ':' || text[16] != ':') return std::nullopt;
  if (text[10] != 'T' && text[10] != 't' && text[10] != ' ') return std::nullopt;
  // A value of 60 allows a leap second; it is added as plain seconds, so it lands on the next
  // minute.
  if (h > 23 || mi > 59 || s > 60) return std::nullopt;
  const year_month_day date{year{y}, month{static_cast<unsigned>(mo)},
                            day{static_cast<unsigned>(d)}};
  // ok() rejects a day the month lacks, such as 2023-02-29.
  if (!date.ok()) return std::nullopt;
  std::size_t at = 19;
  // Fraction digits are checked and skipped, so the result has whole seconds.
  if (at < text.size() && text[at] == '.') {
    ++at;
    const std::size_t first = at;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
    if (at == first) return std::nullopt;
  }
  // A zone is required; a text that ends after the seconds is refused.
  if (at >= text.size()) return std::nullopt;
  seconds offset{0};
  if (text[at] == 'Z' || text[at] == 'z') {
    ++at;
  } else if (text[at] == '+' || text[at] == '-') {
    const int oh = digits(text, at + 1, 2);
    const int om = digits(text, at + 4, 2);
    // Once digits has read at+1 and at+4, the text reaches at+6, so text[at+3] is in range.
    if (oh < 0 || om < 0 || text[at + 3] != ':' || oh > 23 || om > 59) return std::nullopt;
    offset = hours{oh} + minutes{om};
    if (text[at] == '-') offset = -offset;
    at += 6;
  } else {
    return std::nullopt;
  }
  if (at != text.size()) return std::nullopt;
  // The offset is subtracted to reach UTC: "...T12:00:00+08:00" gives 04:00:00Z.
  return sys_days(date) + hours{h} + minutes{mi} + seconds{s} - offset;
}

}  // namespace veltor
