/*
 * Runs one catalogue entry against its service. The constructors copy the entry (or keep why it is
 * absent) together with the host's base address, the page keeper and the API key store. fill()
 * expands the entry's templates into a request. fetch() checks the host, puts in the API key,
 * sends, and re-sends after a solved verification page. readPage() judges the reply: refusal,
 * value, verification, "none" or a changed page. value() dispatches on the entry's ReadKind, and
 * missingMarkers() explains a failure by the markers the page lacks. run() is fetch() then
 * readAlso(), which also reports blocked or changed pages and keeps a copy without secrets.
 */
#include "services/lookup.h"

#include "platform/verification_gate.h"

#include "fetch/extract.h"
#include "fetch/page_fetcher.h"
#include "platform/charset.h"
#include "platform/http_client.h"
#include "platform/request_log.h"
#include "platform/verification_gate.h"
#include "services/api_keys.h"
#include "services/json_reply.h"
#include "services/page_keeper.h"
#include "services/result_position.h"
#include "services/service_hosts.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <ctime>

namespace veltor {
namespace {

// True when the bytes begin with one of four picture signatures, whatever the reply's headers say.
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
    // The search resumes three bytes on, past the "***" just written: password "ab" turns
    // "x=ab&y=ab" into "x=***&y=***".
    for (std::size_t at = body.find(form); at != std::string::npos; at = body.find(form, at + 3))
      body.replace(at, form.size(), "***");
  }
  return body;
}

bool isSmallNumber(std::string_view text, int max) {
  int n = -1;
  const auto res = std::from_chars(text.data(), text.data() + text.size(), n);
  // The whole text must be one integer from 0 to MAX: "7" passes, while "7 " or "07x" do not.
  return !text.empty() && res.ec == std::errc() && res.ptr == text.data() + text.size() && n >= 0 &&
         n <= max;
}

// The text between START and the next END after it; nullopt unless both are there. An empty END
// asks only for START (an empty text follows it).
std::optional<std::string_view> rawBetween(std::string_view text, std::string_view start,
                                           std::string_view end) {
  const std::size_t s = FindMarker(text, start);
  if (s == std::string_view::npos) return std::nullopt;
  const std::size_t from = s + start.size();
  // rawBetween("a<b>1</b>", "<b>", "</b>") gives "1"; with an empty END it gives the empty text
  // just after "<b>", so only the start marker is required.
  if (end.empty()) return text.substr(from, 0);
  const std::size_t e = FindMarker(text, end, from);
  if (e == std::string_view::npos) return std::nullopt;
  return text.substr(from, e - from);
}

// What a value of READ should have been, for the markers that held something else (narrow).
std::string kindMismatch(ReadKind read, int max) {
  switch (read) {
    case ReadKind::Count:
      return max >= 0 ? gbk("之间不是 0 到 ") + std::to_string(max) + gbk(" 的数：")
                      : gbk("之间不是数字：");
    case ReadKind::Date:
      return gbk("之间不是日期：");
    default:
      return gbk("之间没有值：");
  }
}

// The first 40 bytes or so of TEXT, never ending inside a double-byte character.
std::string shortText(std::string_view text) {
  constexpr std::size_t kShown = 40;
  if (text.size() <= kShown) return std::string(text);
  std::size_t n = 0;
  while (n < kShown) n += static_cast<unsigned char>(text[n]) >= 0x81 ? 2 : 1;
  return std::string(text.substr(0, std::min(n, text.size()))) + "...";
}

// A JSON value as a value of TYPE (narrow): a count is a JSON number or a string of digits (at
// most MAX when it is 0 or more), a date a string of a date, a text a string or a number.
std::optional<std::string> jsonTyped(const JsonReply::Found& found, ReadKind type, int max) {
  using K = JsonReply::Kind;
  switch (type) {
    case ReadKind::Count:
      if (found.kind != K::Number && found.kind != K::String) return std::nullopt;
      // The number's text goes through the same CountValue rule as a count cut from a page.
      return CountValue(utf8ToNarrow(found.text), max);
    case ReadKind::Date:
      if (found.kind != K::String) return std::nullopt;
      return DateValue(utf8ToNarrow(found.text));
    default:
      // A text value also accepts a JSON number or boolean, in its written form ("7", "true").
      if (found.kind != K::String && found.kind != K::Number && found.kind != K::Boolean)
        return std::nullopt;
      return utf8ToNarrow(found.text);
  }
}

// Why the value at POINTER (UTF-8) is not one of TYPE (narrow), naming the pointer.
std::string jsonMismatch(std::string_view pointer, const JsonReply::Found& found, ReadKind type,
                         int max) {
  using K = JsonReply::Kind;
  // The empty pointer, the whole reply, is named "/".
  const std::string where = utf8ToNarrow(pointer.empty() ? std::string_view("/") : pointer);
  if (found.kind == K::Missing) return where + gbk(" 不在回复中");
  std::string was;
  switch (found.kind) {
    case K::Null:
      was = "null";
      break;
    case K::Container:
      was = gbk("对象或数组");
      break;
    default:
      was = shortText(utf8ToNarrow(found.text));
  }
  switch (type) {
    case ReadKind::Count:
      return where +
             (max >= 0 ? gbk(" 处不是 0 到 ") + std::to_string(max) + gbk(" 的数：")
                       : gbk(" 处不是数字：")) +
             was;
    case ReadKind::Date:
      return where + gbk(" 处不是日期：") + was;
    default:
      return where + gbk(" 处不是文本：") + was;
  }
}

std::string localTimeText() {
  // Local wall-clock time, "YYYY-MM-DD HH:MM:SS", stamped on kept pages.
  const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm local{};
  localtime_r(&now, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

}  // namespace

Lookup::Lookup(const ServiceHosts& hosts, std::string_view name)
    : m_name(name), m_keeper(hosts.keeper()), m_keys(hosts.apiKeys()) {
  // An unknown name leaves m_entry empty and keeps the reason; every method that needs the entry
  // checks for this and returns that failure or an empty result.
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
  // This constructor gets its base from the caller and has no API key store, so apiKey() gives
  // nullopt for its entries.
  if (const LookupEntry* e = catalogue.find(name))
    m_entry = *e;
  else
    m_absentReason = gbk("服务目录中没有该查询：") + std::string(name);
}

std::string Lookup::fill(std::string_view tmpl, const LookupInput& input,
                         std::string_view apiKey) const {
  std::string out;
  out.reserve(tmpl.size() + input.domain.size() + input.keyword.size());
  std::size_t at = 0;
  for (;;) {
    // A "{" without a later "}" ends the scan, and the rest is copied unchanged. A placeholder
    // name not listed below is dropped, filling in nothing.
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
    } else if (name == "api_key") {
      // Without a key the mask "***" is filled in, so a request built for display or logging never
      // holds the key.
      out += apiKey.empty() ? std::string_view("***") : apiKey;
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
  // Built without a key, so the URL shows "***" for {api_key}; fetch() rebuilds the sent URL with
  // the real key.
  r.url = m_base + fill(m_entry->path, input);
  r.body = fill(m_entry->body, input);
  for (const auto& [name, value] : m_entry->headers) {
    // A Content-Type header, in any letter case, becomes the request's content type rather than
    // one of its headers.
    if (asciiLower(name) == "content-type")
      r.contentType = fill(value, input);
    else
      r.headers.emplace_back(name, fill(value, input));
  }
  return r;
}

std::optional<std::string> Lookup::apiKey(std::string* problem) const {
  if (!m_entry || !m_entry->asksApiKey || !m_keys) return std::nullopt;
  // The key belongs to the file stem, so "sogou.rank" and "sogou.site" share one key.
  ApiKeys::Read read = m_keys->key(Catalogue::apiKeyService(m_name));
  if (problem) *problem = std::move(read.problem);
  return std::move(read.key);
}

std::optional<Outcome> Lookup::statusOutcome(const HttpReply& reply) const {
  // The entry's "no result" statuses are tested before the failure test: a 404 listed in
  // noneStatus gives "none" rather than a failed request.
  if (reply.ok() && m_entry &&
      std::find(m_entry->noneStatus.begin(), m_entry->noneStatus.end(), reply.status) !=
          m_entry->noneStatus.end())
    return Outcome::none(m_name);
  if (!reply.ok() || reply.status >= 400) return Outcome::failed(m_name, failureReason(reply));
  return std::nullopt;
}

bool Lookup::asksForDomain() const {
  if (!m_entry) return false;
  const auto names = [](std::string_view tmpl) {
    // "{domain" matches both {domain} and {domain_check}.
    return tmpl.find("{domain") != std::string_view::npos;
  };
  if (names(m_entry->path) || names(m_entry->body)) return true;
  return std::any_of(m_entry->headers.begin(), m_entry->headers.end(),
                     [&](const auto& header) { return names(header.second); });
}

std::string Lookup::browseUrl(const LookupInput& input, std::string_view base) const {
  // An entry with neither a browse template nor a browse host offers no page.
  if (!m_entry || (m_entry->browse.empty() && m_entry->browseHostKey.empty())) return {};
  std::string url = std::string(base) + fill(m_entry->browse, input);
  // A page that would leave BASE is not offered: the browser would take the values to it.
  if (!ServiceHosts::staysOn(url, base)) return {};
  return url;
}

std::string Lookup::stripped(std::string_view page) const {
  std::string text(page);
  if (!m_entry) return text;
  // Each strip text is taken out in list order, so a later strip text sees the page with the
  // earlier ones already removed.
  for (const std::string& noise : m_entry->strip) text = removeAll(text, noise);
  return text;
}

std::string Lookup::decoded(const HttpReply& reply) const {
  // A picture is read as the bytes it came as, JSON as its UTF-8 text.
  if (m_entry->read == ReadKind::Image || m_entry->read == ReadKind::Json) return reply.body;
  return decodeReply(reply, m_entry->charset);
}

bool Lookup::isVerification(std::string_view body) const {
  return m_entry && isVerificationPage(body, m_entry->verification);
}

// Tries the pairs in order. The first pair whose text converts to READ's kind gives the value and
// its index. If none does, pair names the first pair whose markers were found, with its raw text
// in foundText, and stays -1 when no pair's markers were found.
Lookup::Cut Lookup::cut(ReadKind read, const std::vector<MarkerPair>& pairs,
                        const std::vector<std::string>& remove, std::string_view page,
                        const LookupInput& input, int nth, int max) const {
  Cut c;
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    const std::string start = fill(pairs[i].start, input);
    const std::string end = fill(pairs[i].end, input);
    // The value after the start marker's NTH occurrence: read from past its (NTH-1)th on.
    std::string_view text = page;
    bool there = true;
    // With NTH 2 the text is cut just past the first start marker, so rawBetween then finds the
    // second one; NTH 1 skips nothing.
    for (int skip = 1; skip < nth && there; ++skip) {
      const std::size_t at = FindMarker(text, start);
      there = at != std::string_view::npos;
      if (there) text.remove_prefix(at + start.size());
    }
    if (!there) continue;
    const std::optional<std::string_view> raw = rawBetween(text, start, end);
    if (!raw) continue;
    // Text keeps what lies between the markers as it is; Count and Date take CountBetween's
    // reading of it.
    std::string r = read == ReadKind::Text ? std::string(*raw) : CountBetween(text, start, end);
    for (const std::string& noise : remove) r = RemoveMarker(r, noise);
    std::optional<std::string> typed;
    if (read == ReadKind::Count)
      typed = CountValue(r, max);
    else if (read == ReadKind::Date)
      typed = DateValue(r);
    else
      typed = std::move(r);
    if (typed) {
      c.value = std::move(typed);
      c.pair = static_cast<int>(i);
      return c;
    }
    // The markers are there, but what lies between them is not of the value's kind: the service
    // put something else there (mark-up, words), which is never shown as the value.
    if (c.pair < 0) {
      c.pair = static_cast<int>(i);
      c.foundText = r;
    }
  }
  return c;
}

std::optional<std::string> Lookup::value(std::string_view page, const LookupInput& input) const {
  const LookupEntry& e = *m_entry;
  switch (e.read) {
    case ReadKind::Count:
    case ReadKind::Text:
    case ReadKind::Date:
      return cut(e.read, e.values, e.remove, page, input, 1, e.maxNumber).value;
    case ReadKind::ToolbarRank: {
      std::string r = PageRankValue(page, e.prefix, e.maxNumber);
      // "X" is PageRankValue's answer for a reply it could not read.
      if (r == "X") return std::nullopt;
      return r;
    }
    case ReadKind::PrefixedNumber: {
      // The prefix is removed wherever it occurs, in any letter case, and trailing blanks and line
      // ends are cut: "PREFIX" + "7\r\n" leaves "7". The prefix must also occur in the page
      // itself.
      std::string rest = removeAllNoCase(page, e.prefix);
      while (!rest.empty() && (rest.back() == '\n' || rest.back() == '\r' || rest.back() == ' '))
        rest.pop_back();
      if (!containsNoCase(page, e.prefix) || !isSmallNumber(rest, e.maxNumber)) return std::nullopt;
      return rest;
    }
    case ReadKind::Entries:
      // Entries and Page return the whole page as the value once it proves readable; the features
      // read it again themselves.
      if (entries(page).empty()) return std::nullopt;
      return std::string(page);
    case ReadKind::Page:
      if (!pageRead(page, input, nullptr)) return std::nullopt;
      return std::string(page);
    case ReadKind::Image:
      if (!hasImageSignature(page)) return std::nullopt;
      return std::string(page);
    case ReadKind::Json:
      return jsonRead(page, nullptr);
  }
  return std::nullopt;
}

std::optional<std::string> Lookup::jsonRead(std::string_view page,
                                            std::vector<std::string>* missing) const {
  const LookupEntry& e = *m_entry;
  const JsonReply json = JsonReply::parse(page);
  if (!json.ok()) {
    // With MISSING null, the first failure ends the read. With MISSING set, every failing pointer
    // is listed, so one run names all the changed fields.
    if (missing) {
      const std::string& pointer = e.pointer.empty() ? e.fields.front().pointer : e.pointer;
      missing->push_back(utf8ToNarrow(json.problem()) + gbk("，读不到 ") +
                         utf8ToNarrow(pointer.empty() ? std::string_view("/") : pointer));
    }
    return std::nullopt;
  }
  std::optional<std::string> value;
  bool whole = true;
  // With no pointer of its own, the entry's value is the whole reply, and only its fields decide
  // whether it was read.
  if (e.pointer.empty()) {
    value = std::string(page);
  } else {
    const JsonReply::Found found = json.at(e.pointer);
    value = jsonTyped(found, e.valueType, e.maxNumber);
    if (!value) {
      if (!missing) return std::nullopt;
      missing->push_back(jsonMismatch(e.pointer, found, e.valueType, e.maxNumber));
      whole = false;
    }
  }
  for (const FieldEntry& f : e.fields) {
    if (f.optional) continue;
    const JsonReply::Found found = json.at(f.pointer);
    // Fields are read with no upper bound (-1), and optional fields are not required.
    if (jsonTyped(found, f.read, -1)) continue;
    if (!missing) return std::nullopt;
    missing->push_back(gbk("字段 ") + f.name + gbk("：") +
                       jsonMismatch(f.pointer, found, f.read, -1));
    whole = false;
  }
  if (!whole) return std::nullopt;
  return value;
}

bool Lookup::pageRead(std::string_view page, const LookupInput& input,
                      std::vector<std::string>* missing) const {
  const LookupEntry& e = *m_entry;
  // An entry without a page marker counts every page as marked.
  const bool marked =
      e.pageMarker.empty() || FindMarker(page, e.pageMarker) != std::string_view::npos;
  // Each field the entry does not call optional, read out of one of TEXTS. (A list may hold an
  // entry without some field, such as a heading among links; a field no entry holds is a changed
  // marker.)
  const auto allFields = [&](const std::vector<std::string_view>& texts) {
    for (const FieldEntry& f : e.fields) {
      if (f.optional || std::any_of(texts.begin(), texts.end(), [&](std::string_view text) {
            return fieldOf(f, text, input).has_value();
          }))
        continue;
      if (missing) describeField(f, texts.front(), input, *missing);
      return false;
    }
    return true;
  };
  // What was found decides; the page marker tells a page without entries (a list that can be
  // empty) from a page of another form.
  if (!e.pattern.empty()) {
    const std::vector<std::string> list = entries(page);
    // No entries: a marked page is an empty list, and an unmarked one is reported as both its page
    // marker and the pattern missing.
    if (list.empty()) {
      if (!marked && missing) {
        missing->push_back(e.pageMarker);
        missing->push_back("pattern");
      }
      return marked;
    }
    // Each required field has to be read from at least one entry, not from every entry.
    return allFields(std::vector<std::string_view>(list.begin(), list.end()));
  }
  const bool required = std::any_of(e.fields.begin(), e.fields.end(),
                                    [](const FieldEntry& f) { return !f.optional; });
  // Without a pattern, required fields are read from the whole page; with none required, the page
  // marker alone decides.
  if (required) return allFields({page});
  if (!marked && missing) missing->push_back(e.pageMarker);
  return marked;
}

Outcome Lookup::readPage(std::string_view page, std::string_view body,
                         const LookupInput& input) const {
  if (!m_entry) return Outcome::failed(m_name, m_absentReason);
  // The page is copied for stripping only when the entry has something to strip.
  if (m_entry->strip.empty()) return readStripped(page, body, input);
  return readStripped(stripped(page), body, input);
}

Outcome Lookup::readStripped(std::string_view page, std::string_view body,
                             const LookupInput& input) const {
  // A refusal of the code or password is told whatever else the page holds (a login form
  // beside a report's frame).
  if (!m_entry->refused.empty() && FindMarker(page, m_entry->refused) != std::string_view::npos)
    return Outcome::refused(m_name);
  // A page that holds its value counts as read even when it also carries verification words; those
  // words are checked only after the value fails.
  if (std::optional<std::string> v = value(page, input))
    return Outcome::ofValue(m_name, std::move(*v));
  // The verification words are looked for in the undecoded body, as it came.
  if (isVerification(body)) return Outcome::verification(m_name);
  if (!m_entry->none.empty() && FindMarker(page, m_entry->none) != std::string_view::npos)
    return Outcome::none(m_name);
  // A toolbar service answers a site it has no data of with an empty reply. (A ranking page
  // without entries is "none" only with the service's notice: a service that changed its entries'
  // mark-up keeps the rest of its page.)
  if (m_entry->read == ReadKind::ToolbarRank && body.empty()) return Outcome::none(m_name);
  std::string missing;
  // Everything else counts as a changed page, named by its missing markers joined with ", ".
  for (const std::string& marker : missingMarkers(page, input)) {
    if (!missing.empty()) missing += ", ";
    missing += marker;
  }
  return Outcome::changed(m_name, std::move(missing));
}

Outcome Lookup::read(const HttpReply& reply, const LookupInput& input) const {
  if (!m_entry) return Outcome::failed(m_name, m_absentReason);
  // A failed request, or a status the entry treats as "none", ends the read before any decoding.
  if (std::optional<Outcome> ended = statusOutcome(reply)) return std::move(*ended);
  return readPage(decoded(reply), reply.body, input);
}

namespace {
// What the request log names beside a failed request of INPUT.
std::string subjectOf(const LookupInput& input) {
  return input.domain.empty() ? input.keyword : input.domain;
}
}  // namespace

// Returns an outcome when the lookup ended before reading, and nullopt when HAD holds a page ready
// for readAlso().
std::optional<Outcome> Lookup::fetch(const PageFetcher& fetcher, const LookupInput& input,
                                     LookupReply& had) const {
  if (!m_entry) return Outcome::failed(m_name, m_absentReason);
  const RequestSubject subject(subjectOf(input));
  const LookupRequest r = request(input);
  HttpClient& http = fetcher.http();
  // The entry's address was checked at load; what was filled in, and the host it is bound to,
  // are checked here, before anything is sent.
  if (!ServiceHosts::staysOn(r.url, m_base)) {
    had.reply = http.refuse(r.url, HttpError::OffHost);
    had.page.clear();
    return Outcome::failed(m_name, failureReason(had.reply));
  }
  // The request as sent: the API key in place of its mask, and only here.
  std::string key;
  if (m_entry->asksApiKey) {
    std::string problem;
    std::optional<std::string> got = apiKey(&problem);
    if (!got) {
      had.reply = http.refuse(r.url, HttpError::NoKey);
      had.page.clear();
      return Outcome::failed(
          m_name, problem.empty() ? failureReason(had.reply) + gbk("（在“设置”的“API 密钥”页填写）")
                                  : gbk("请求未发送：") + utf8ToNarrow(problem));
    }
    key = std::move(*got);
  }
  // The sent URL carries the form-encoded key; shownUrl keeps the masked one for display.
  const std::string url = key.empty() ? r.url : m_base + fill(m_entry->path, input, FormValue(key));
  HttpRequest sent;
  sent.method = r.method;
  sent.url = url;
  sent.shownUrl = r.url;
  sent.body = r.body;
  sent.contentType = r.contentType;
  for (const auto& [name, value] : m_entry->headers) {
    if (asciiLower(name) != "content-type")
      sent.headers.emplace_back(name, fill(value, input, key));
  }
  // A service could send its key on to anywhere with a redirect.
  sent.followRedirects = key.empty();
  sent.answers = m_entry->noneStatus;
  while (true) {
    had.reply = http.send(sent, fetcher.cancelFlag());
    // The page is cleared before the status check, so a reply that ends the lookup leaves no
    // earlier page in HAD.
    had.page.clear();
    if (std::optional<Outcome> ended = statusOutcome(had.reply)) return ended;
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
  // Callers that do not ask for the reply still need one to carry it from fetch to readAlso.
  LookupReply& got = had ? *had : local;
  if (std::optional<Outcome> failed = fetch(fetcher, input, got)) return std::move(*failed);
  return readAlso(fetcher, got, input);
}

Outcome Lookup::readAlso(const PageFetcher& fetcher, const LookupReply& had,
                         const LookupInput& input) const {
  if (!m_entry) return Outcome::failed(m_name, m_absentReason);
  if (std::optional<Outcome> ended = statusOutcome(had.reply)) return std::move(*ended);
  Outcome outcome = readPage(had.page, had.reply.body, input);
  const bool verification = outcome.kind == Outcome::Kind::Verification;
  const bool changed = outcome.kind == Outcome::Kind::Changed;
  const RequestSubject subject(subjectOf(input));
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
    // Only verification and changed pages are kept. The body has the password and the API key
    // written over; the kept time is local wall-clock time.
    m_keeper->keep(KeptPage{m_name,
                            std::string(Outcome::kindName(outcome.kind)),
                            localTimeText(),
                            r.method,
                            r.url,
                            input.domain,
                            input.keyword,
                            had.reply.status,
                            withoutSecret(withoutSecret(had.reply.body, input.password),
                                          apiKey().value_or(std::string())),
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
    // Noise is taken out of each entry in any letter case.
    for (const std::string& noise : m_entry->remove) entry = removeAllNoCase(entry, noise);
    out.push_back(std::move(entry));
  }
  return out;
}

std::string Lookup::section(std::string_view page) const {
  if (!m_entry || m_entry->section.start.empty()) return std::string(page);
  // A page without the section's start holds no entries (not the text of a missing marker).
  return std::string(rawBetween(page, m_entry->section.start, m_entry->section.end).value_or(""));
}

std::optional<std::string> Lookup::field(std::string_view text, std::string_view name,
                                         const LookupInput& input) const {
  if (!m_entry) return std::nullopt;
  for (const FieldEntry& f : m_entry->fields) {
    if (f.name == name) return fieldOf(f, text, input);
  }
  return std::nullopt;
}

std::optional<std::string_view> Lookup::fieldText(const FieldEntry& f, std::string_view text) {
  // A field without a section start reads the whole text; with a start it reads only between the
  // section's markers.
  if (f.section.start.empty()) return text;
  return rawBetween(text, f.section.start, f.section.end);
}

std::optional<std::string> Lookup::fieldOf(const FieldEntry& f, std::string_view text,
                                           const LookupInput& input) const {
  if (m_entry->read == ReadKind::Json) {
    // The text is parsed again for each field it is asked for.
    const JsonReply json = JsonReply::parse(text);
    return json.ok() ? jsonTyped(json.at(f.pointer), f.read, -1) : std::nullopt;
  }
  const std::optional<std::string_view> part = fieldText(f, text);
  if (!part) return std::nullopt;
  return cut(f.read, f.values, f.remove, *part, input, f.nth, -1).value;
}

void Lookup::describeField(const FieldEntry& f, std::string_view text, const LookupInput& input,
                           std::vector<std::string>& missing) const {
  if (m_entry->read == ReadKind::Json) {
    jsonRead(text, &missing);
    return;
  }
  const std::string name = gbk("字段 ") + f.name + gbk("：");
  const std::optional<std::string_view> part = fieldText(f, text);
  if (!part) {
    // When the section is not there, the section's markers themselves are named as missing.
    missing.push_back(name + f.section.start + gbk(" … ") + f.section.end);
    return;
  }
  const std::size_t before = missing.size();
  describePairs(f.read, f.values, f.remove, *part, input, f.nth, -1, missing);
  // Only the lines this field added get the field's name in front.
  for (std::size_t i = before; i < missing.size(); ++i) missing[i] = name + missing[i];
}

void Lookup::describePairs(ReadKind read, const std::vector<MarkerPair>& pairs,
                           const std::vector<std::string>& remove, std::string_view page,
                           const LookupInput& input, int nth, int max,
                           std::vector<std::string>& missing) const {
  const Cut c = cut(read, pairs, remove, page, input, nth, max);
  // A pair whose markers were found but held text of the wrong kind is the only thing reported, as
  // "START … END", what the value should have been, and the first 40 or so bytes found.
  if (c.pair >= 0) {
    const MarkerPair& p = pairs[static_cast<std::size_t>(c.pair)];
    missing.push_back(fill(p.start, input) + gbk(" … ") + fill(p.end, input) + " " +
                      kindMismatch(read, max) + shortText(c.foundText));
    return;
  }
  // Otherwise every start and end marker absent from the page is listed; empty markers are
  // skipped.
  for (const MarkerPair& pair : pairs) {
    for (const std::string& marker : {fill(pair.start, input), fill(pair.end, input)}) {
      if (!marker.empty() && FindMarker(page, marker) == std::string_view::npos)
        missing.push_back(marker);
    }
  }
}

std::string Lookup::summary(std::string_view value, const LookupInput& input) const {
  if (!m_entry) return std::string(value);
  const LookupEntry& e = *m_entry;
  const auto fieldsOf = [&](std::string_view text) {
    std::string out;
    for (const FieldEntry& f : e.fields) {
      std::optional<std::string> v = fieldOf(f, text, input);
      if (!v) continue;
      for (char& c : *v) {
        if (c == '\n' || c == '\r' || c == '\t') c = ' ';
      }
      // Each field that can be read becomes "name=value", its value cut to about 40 bytes; fields
      // not read are left out.
      out += (out.empty() ? "" : ", ") + f.name + "=" + shortText(*v);
    }
    return out;
  };
  switch (e.read) {
    case ReadKind::Entries:
    case ReadKind::Page:
      if (!e.pattern.empty()) {
        const std::vector<std::string> list = entries(value);
        // A list summary is its entry count, then the fields of its first entry when any can be
        // read.
        std::string out = std::to_string(list.size()) + gbk(" 个条目");
        if (const std::string first = list.empty() ? std::string() : fieldsOf(list.front());
            !first.empty())
          out += gbk("；第一个：") + first;
        return out;
      }
      if (!e.fields.empty()) return fieldsOf(value);
      return gbk("整页，") + std::to_string(value.size()) + gbk(" 字节");
    case ReadKind::Image:
      return gbk("图片，") + std::to_string(value.size()) + gbk(" 字节");
    case ReadKind::Json:
      if (e.pointer.empty()) return fieldsOf(value);
      return std::string(value);
    case ReadKind::Text: {
      std::string line = shortText(value);
      for (char& c : line) {
        if (c == '\n' || c == '\r' || c == '\t') c = ' ';
      }
      return line;
    }
    default:
      return std::string(value);
  }
}

int Lookup::alternative(std::string_view page, const LookupInput& input) const {
  if (!m_entry) return -1;
  const LookupEntry& e = *m_entry;
  if (e.read != ReadKind::Count && e.read != ReadKind::Text && e.read != ReadKind::Date) return -1;
  // Cut from the stripped page, as readPage does, so the index matches the pair that actually
  // answered.
  return cut(e.read, e.values, e.remove, stripped(page), input, 1, e.maxNumber).pair;
}

std::vector<std::string> Lookup::missingMarkers(std::string_view page,
                                                const LookupInput& input) const {
  std::vector<std::string> missing;
  if (!m_entry) return missing;
  // Stripped the same way as readPage, so markers are judged against the same text the read saw.
  const std::string text = m_entry->strip.empty() ? std::string() : stripped(page);
  if (!m_entry->strip.empty()) page = text;
  auto note = [&](const std::string& marker) {
    if (!marker.empty() && FindMarker(page, marker) == std::string_view::npos)
      missing.push_back(marker);
  };
  const LookupEntry& e = *m_entry;
  if (e.read == ReadKind::Page) {
    pageRead(page, input, &missing);
    return missing;
  }
  if (e.read == ReadKind::Json) {
    jsonRead(page, &missing);
    return missing;
  }
  // The page marker is listed even when the value was read.
  note(e.pageMarker);
  if (value(page, input)) return missing;
  describePairs(e.read, e.values, e.remove, page, input, 1, e.maxNumber, missing);
  if (e.read == ReadKind::PrefixedNumber || e.read == ReadKind::ToolbarRank) {
    note(e.prefix);
    // When the prefix and every marker are there, the reply is reported as not being the prefix
    // followed by a number from 0 to maxNumber.
    if (missing.empty())
      missing.push_back(gbk("不是 ") + e.prefix + gbk(" 加 0 到 ") + std::to_string(e.maxNumber) +
                        gbk(" 的数"));
  }
  // Entries and Image kinds name what failed: the pattern found no entry, or the bytes are not a
  // picture.
  if (m_entry->read == ReadKind::Entries) missing.push_back("pattern");
  if (m_entry->read == ReadKind::Image) missing.push_back("image");
  return missing;
}

}  // namespace veltor
