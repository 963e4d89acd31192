#include "services/lookup.h"

#include "platform/verification_gate.h"

#include "fetch/extract.h"
#include "fetch/page_fetcher.h"
#include "platform/charset.h"
#include "platform/http_client.h"
#include "platform/request_log.h"
#include "platform/verification_gate.h"
#include "services/page_keeper.h"
#include "services/result_position.h"
#include "services/service_hosts.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <ctime>

namespace veltor {
namespace {

bool hasImageSignature(std::string_view bytes) {
  return bytes.starts_with("\x89PNG") || bytes.starts_with("\xFF\xD8\xFF") ||
         bytes.starts_with("GIF8") || bytes.starts_with("BM");
}

// BODY with every form of PASSWORD as sent or echoed (as typed, as a form value, in UTF-8)
// written over, so a kept page never holds it.
std::string withoutSecret(std::string body, std::string_view password) {
  if (password.empty()) return body;
  for (const std::string& form :
       {std::string(password), FormValue(password), narrowToUtf8(password)}) {
    for (std::size_t at = body.find(form); at != std::string::npos; at = body.find(form, at + 3))
      body.replace(at, form.size(), "***");
  }
  return body;
}

bool isSmallNumber(std::string_view text, int max) {
  int n = -1;
  const auto res = std::from_chars(text.data(), text.data() + text.size(), n);
  return !text.empty() && res.ec == std::errc() && res.ptr == text.data() + text.size() && n >= 0 &&
         n <= max;
}

std::string localTimeText() {
  const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm local{};
  localtime_r(&now, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

}  // namespace

Lookup::Lookup(const ServiceHosts& hosts, std::string_view name)
    : m_name(name), m_keeper(hosts.keeper()) {
  if (const LookupEntry* e = hosts.catalogue().find(name)) {
    m_entry = *e;
    m_base = hosts.base(e->hostKey);
  } else {
    m_absentReason = gbk("服务目录中没有该查询：") + std::string(name);
  }
}

Lookup::Lookup(const Catalogue& catalogue, std::string_view name, std::string base,
               std::shared_ptr<PageKeeper> keeper)
    : m_name(name), m_base(std::move(base)), m_keeper(std::move(keeper)) {
  if (const LookupEntry* e = catalogue.find(name))
    m_entry = *e;
  else
    m_absentReason = gbk("服务目录中没有该查询：") + std::string(name);
}

std::string Lookup::fill(std::string_view tmpl, const LookupInput& input) const {
  std::string out;
  out.reserve(tmpl.size() + input.domain.size() + input.keyword.size());
  std::size_t at = 0;
  for (;;) {
    const std::size_t open = tmpl.find('{', at);
    if (open == std::string_view::npos) break;
    const std::size_t close = tmpl.find('}', open);
    if (close == std::string_view::npos) break;
    out.append(tmpl.substr(at, open - at));
    const std::string_view name = tmpl.substr(open + 1, close - open - 1);
    if (name == "domain") {
      out += input.domain;
    } else if (name == "keyword") {
      out += input.keyword;
    } else if (name == "keyword_utf8") {
      out += PercentEncode(narrowToUtf8(input.keyword));
    } else if (name == "offset") {
      out += input.offset;
    } else if (name == "id") {
      out += FormValue(input.id);
    } else if (name == "password") {
      out += FormValue(input.password);
    } else if (name == "code") {
      out += FormValue(input.code);
    } else if (name == "domain_check") {
      out += PageRankCheck(input.domain);
    }
    at = close + 1;
  }
  out.append(tmpl.substr(at));
  return out;
}

LookupRequest Lookup::request(const LookupInput& input) const {
  LookupRequest r;
  if (!m_entry) return r;
  r.method = m_entry->method;
  r.url = m_base + fill(m_entry->path, input);
  r.body = fill(m_entry->body, input);
  for (const auto& [name, value] : m_entry->headers) {
    if (asciiLower(name) == "content-type") r.contentType = fill(value, input);
  }
  return r;
}

bool Lookup::asksForDomain() const {
  if (!m_entry) return false;
  const auto names = [](std::string_view tmpl) {
    return tmpl.find("{domain") != std::string_view::npos;
  };
  if (names(m_entry->path) || names(m_entry->body)) return true;
  return std::any_of(m_entry->headers.begin(), m_entry->headers.end(),
                     [&](const auto& header) { return names(header.second); });
}

std::string Lookup::browseUrl(const LookupInput& input, std::string_view base) const {
  if (!m_entry || (m_entry->browse.empty() && m_entry->browseHostKey.empty())) return {};
  std::string url = std::string(base) + fill(m_entry->browse, input);
  // A page that would leave BASE is not offered: the browser would take the values to it.
  if (!ServiceHosts::staysOn(url, base)) return {};
  return url;
}

std::string Lookup::stripped(std::string_view page) const {
  std::string text(page);
  if (!m_entry) return text;
  for (const std::string& noise : m_entry->strip) text = removeAll(text, noise);
  return text;
}

std::string Lookup::decoded(const HttpReply& reply) const {
  // A picture is read as the bytes it came as.
  if (m_entry->read == ReadKind::Image) return reply.body;
  return decodeReply(reply, m_entry->charset);
}

bool Lookup::isVerification(std::string_view body) const {
  return m_entry && isVerificationPage(body, m_entry->verification);
}

std::optional<std::string> Lookup::between(ReadKind read, const std::vector<MarkerPair>& pairs,
                                           const std::vector<std::string>& remove,
                                           std::string_view page, const LookupInput& input,
                                           int nth) const {
  for (const MarkerPair& pair : pairs) {
    const std::string start = fill(pair.start, input);
    // The value after the start marker's NTH occurrence: read from past its (NTH-1)th on.
    std::string_view text = page;
    bool there = true;
    for (int skip = 1; skip < nth && there; ++skip) {
      const std::size_t at = FindMarker(text, start);
      there = at != std::string_view::npos;
      if (there) text.remove_prefix(at + start.size());
    }
    if (!there) continue;
    std::string r;
    if (read == ReadKind::Count) {
      r = CountBetween(text, start, fill(pair.end, input));
      if (r == "X") continue;
    } else {
      if (FindMarker(text, start) == std::string_view::npos) continue;
      r = TextBetween(text, start, fill(pair.end, input));
    }
    for (const std::string& noise : remove) r = RemoveMarker(r, noise);
    return r;
  }
  return std::nullopt;
}

std::optional<std::string> Lookup::value(std::string_view page, const LookupInput& input) const {
  const LookupEntry& e = *m_entry;
  switch (e.read) {
    case ReadKind::Count:
    case ReadKind::Text:
      return between(e.read, e.values, e.remove, page, input);
    case ReadKind::ToolbarRank: {
      std::string r = PageRankValue(page);
      if (r == "X") return std::nullopt;
      return r;
    }
    case ReadKind::PrefixedNumber: {
      std::string rest = removeAllNoCase(page, e.prefix);
      while (!rest.empty() && (rest.back() == '\n' || rest.back() == '\r' || rest.back() == ' '))
        rest.pop_back();
      if (!containsNoCase(page, e.prefix) || !isSmallNumber(rest, e.maxNumber)) return std::nullopt;
      return rest;
    }
    case ReadKind::Entries:
      if (entries(page).empty()) return std::nullopt;
      return std::string(page);
    case ReadKind::Page:
      if (!e.pageMarker.empty() && FindMarker(page, e.pageMarker) == std::string_view::npos)
        return std::nullopt;
      return std::string(page);
    case ReadKind::Image:
      if (!hasImageSignature(page)) return std::nullopt;
      return std::string(page);
  }
  return std::nullopt;
}

Outcome Lookup::readPage(std::string_view page, std::string_view body,
                         const LookupInput& input) const {
  if (!m_entry) return Outcome::failed(m_name, m_absentReason);
  if (m_entry->strip.empty()) return readStripped(page, body, input);
  return readStripped(stripped(page), body, input);
}

Outcome Lookup::readStripped(std::string_view page, std::string_view body,
                             const LookupInput& input) const {
  // A refusal of the code or password is told whatever else the page holds (a login form
  // beside a report's frame).
  if (!m_entry->refused.empty() && FindMarker(page, m_entry->refused) != std::string_view::npos)
    return Outcome::refused(m_name);
  if (std::optional<std::string> v = value(page, input))
    return Outcome::ofValue(m_name, std::move(*v));
  if (isVerification(body)) return Outcome::verification(m_name);
  if (!m_entry->none.empty() && FindMarker(page, m_entry->none) != std::string_view::npos)
    return Outcome::none(m_name);
  // A toolbar service answers a site it has no data of with an empty reply. (A ranking page
  // without entries is "none" only with the service's notice: a service that changed its entries'
  // mark-up keeps the rest of its page.)
  if (m_entry->read == ReadKind::ToolbarRank && body.empty()) return Outcome::none(m_name);
  std::string missing;
  for (const std::string& marker : missingMarkers(page, input)) {
    if (!missing.empty()) missing += ", ";
    missing += marker;
  }
  return Outcome::changed(m_name, std::move(missing));
}

Outcome Lookup::read(const HttpReply& reply, const LookupInput& input) const {
  if (!m_entry) return Outcome::failed(m_name, m_absentReason);
  if (!reply.ok() || reply.status >= 400) return Outcome::failed(m_name, failureReason(reply));
  return readPage(decoded(reply), reply.body, input);
}

std::optional<Outcome> Lookup::fetch(const PageFetcher& fetcher, const LookupInput& input,
                                     LookupReply& had) const {
  if (!m_entry) return Outcome::failed(m_name, m_absentReason);
  const LookupRequest r = request(input);
  HttpClient& http = fetcher.http();
  // The entry's address was checked at load; what was filled in, and the host it is bound to,
  // are checked here, before anything is sent.
  if (!ServiceHosts::staysOn(r.url, m_base)) {
    had.reply = http.refuse(r.url, HttpError::OffHost);
    had.page.clear();
    return Outcome::failed(m_name, failureReason(had.reply));
  }
  while (true) {
    had.reply = r.method == "POST" ? http.post(r.url, r.body, r.contentType, fetcher.cancelFlag())
                                   : http.get(r.url, fetcher.cancelFlag());
    had.page.clear();
    if (!had.reply.ok() || had.reply.status >= 400)
      return Outcome::failed(m_name, failureReason(had.reply));
    had.page = decoded(had.reply);
    // While the window holds a host for its verification page, the lookup that met the page
    // waits with the others and asks again once the user solved it.
    if (!http.verificationGate().enabled() || !isVerification(had.reply.body) ||
        readPage(had.page, had.reply.body, input).kind != Outcome::Kind::Verification ||
        !http.awaitVerification(r.url, fetcher.cancelFlag()))
      return std::nullopt;
  }
}

Outcome Lookup::run(const PageFetcher& fetcher, const LookupInput& input, LookupReply* had) const {
  LookupReply local;
  LookupReply& got = had ? *had : local;
  if (std::optional<Outcome> failed = fetch(fetcher, input, got)) return std::move(*failed);
  return readAlso(fetcher, got, input);
}

Outcome Lookup::readAlso(const PageFetcher& fetcher, const LookupReply& had,
                         const LookupInput& input) const {
  if (!m_entry) return Outcome::failed(m_name, m_absentReason);
  if (!had.reply.ok() || had.reply.status >= 400)
    return Outcome::failed(m_name, failureReason(had.reply));
  Outcome outcome = readPage(had.page, had.reply.body, input);
  const bool verification = outcome.kind == Outcome::Kind::Verification;
  const bool changed = outcome.kind == Outcome::Kind::Changed;
  if (!verification && !changed) {
    // A page that held its value may still be a verification page by its words; it explains the
    // values after it as before.
    if (isVerification(had.reply.body)) fetcher.http().noteBlocked(url(input));
    return outcome;
  }
  const LookupRequest r = request(input);
  if (verification)
    fetcher.http().noteBlocked(r.url);
  else
    fetcher.http().noteChanged(r.url, m_name);
  if (m_keeper) {
    m_keeper->keep(KeptPage{m_name,
                            std::string(Outcome::kindName(outcome.kind)),
                            localTimeText(),
                            r.method,
                            r.url,
                            input.domain,
                            input.keyword,
                            had.reply.status,
                            withoutSecret(had.reply.body, input.password),
                            {}});
  }
  return outcome;
}

std::vector<std::string> Lookup::entries(std::string_view page) const {
  std::vector<std::string> out;
  if (!m_entry || m_entry->pattern.empty()) return out;
  // The matches are views into the text: it has to outlive the loop.
  const std::u16string text = widen(section(page));
  for (const std::u16string_view match : wideEntries(text, m_entry->pattern)) {
    std::string entry = narrow(match);
    for (const std::string& noise : m_entry->remove) entry = removeAllNoCase(entry, noise);
    out.push_back(std::move(entry));
  }
  return out;
}

std::string Lookup::section(std::string_view page) const {
  if (!m_entry || m_entry->section.start.empty()) return std::string(page);
  return TextBetween(page, m_entry->section.start, m_entry->section.end);
}

std::optional<std::string> Lookup::field(std::string_view text, std::string_view name,
                                         const LookupInput& input) const {
  if (!m_entry) return std::nullopt;
  for (const FieldEntry& f : m_entry->fields) {
    if (f.name != name) continue;
    if (f.section.start.empty()) return between(f.read, f.values, f.remove, text, input, f.nth);
    if (FindMarker(text, f.section.start) == std::string_view::npos) return std::nullopt;
    return between(f.read, f.values, f.remove, TextBetween(text, f.section.start, f.section.end),
                   input, f.nth);
  }
  return std::nullopt;
}

std::vector<std::string> Lookup::missingMarkers(std::string_view page,
                                                const LookupInput& input) const {
  std::vector<std::string> missing;
  if (!m_entry) return missing;
  const std::string text = m_entry->strip.empty() ? std::string() : stripped(page);
  if (!m_entry->strip.empty()) page = text;
  auto note = [&](const std::string& marker) {
    if (!marker.empty() && FindMarker(page, marker) == std::string_view::npos)
      missing.push_back(marker);
  };
  note(m_entry->pageMarker);
  if (value(page, input)) return missing;
  for (const MarkerPair& pair : m_entry->values) {
    note(fill(pair.start, input));
    note(fill(pair.end, input));
  }
  if (m_entry->read == ReadKind::PrefixedNumber || m_entry->read == ReadKind::ToolbarRank)
    note(m_entry->prefix);
  if (m_entry->read == ReadKind::Entries) missing.push_back("pattern");
  if (m_entry->read == ReadKind::Image) missing.push_back("image");
  return missing;
}

}  // namespace veltor
