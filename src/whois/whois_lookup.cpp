/*
 * Runs one Whois lookup at a time on a worker thread. start moves the state from Idle to Running
 * and spawns WhoisWorker. The worker reduces the typed text to a registrable domain, asks RDAP
 * when a bootstrap keeper is configured, and otherwise asks a web Whois page. Every path that runs
 * to completion sets the state back to Idle, either through finish or directly when no domain is
 * named. finish stores found, the failure, the source and the RDAP record under m_failureMutex and
 * the text under out_whois, where the accessors and waitIdle read them from other threads.
 */
#include "whois/whois_lookup.h"

#include "core/ui_bridge.h"
#include "fetch/extract.h"
#include "fetch/page_fetcher.h"
#include "platform/charset.h"
#include "platform/idn.h"
#include "platform/request_log.h"
#include "services/service_hosts.h"

#include <array>
#include <utility>

namespace veltor {
namespace {

// Rule texts searched by substring in normaliseWhoisInput; each entry starts with a dot, so "."
// plus a label can be looked up.
constexpr std::string_view kGenericLevels = ".com|.net|.org|.co";
constexpr std::string_view kChineseLevels =
    ".gov.cn|.ac.cn|.bj.cn|.sh.cn|.tj.cn|.hl.cn|.cq.cn|.he.cn|.sx.cn|.nm.cn|.js.cn|.zj.cn|.ah.cn|"
    ".fj.cn|.jx.cn|.jl.cn|.sd.cn|.ha.cn|.hb.cn|.hn.cn|.ln.cn|.gd.cn|.gx.cn|.hi.cn|.sc.cn|.qh.cn|"
    ".gz.cn|.yn.cn|.gs.cn|.xj.cn|.tw.cn|.nx.cn|.hk.cn|.mo.cn|.sn.cn|.xz.cn";

// The registrar's record begins with this label; its lookup reads what follows it.
constexpr std::string_view kCnRecordLabel = "Domain Name:";
constexpr std::string_view kNotFound = "Not Found!";

// Folds ASCII letters only; bytes of double-byte characters pass through unchanged.
char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The length of the character at POS: two bytes for a GBK lead byte followed by a trail byte.
std::size_t charLength(std::string_view text, std::size_t pos) {
  const auto lead = static_cast<unsigned char>(text[pos]);
  if (lead < 0x81 || lead > 0xFE || pos + 1 >= text.size()) return 1;
  const auto trail = static_cast<unsigned char>(text[pos + 1]);
  return trail >= 0x40 && trail <= 0xFE && trail != 0x7F ? 2 : 1;
}

bool equalNoCaseAt(std::string_view text, std::size_t pos, std::string_view needle) {
  // The subtraction relies on pos never exceeding the text's size, which the caller's loop
  // ensures.
  if (text.size() - pos < needle.size()) return false;
  for (std::size_t i = 0; i < needle.size(); ++i) {
    if (lowerAscii(text[pos + i]) != lowerAscii(needle[i])) return false;
  }
  return true;
}

// A host name holds letters, digits, hyphens and dots, and bytes of non-ASCII names; anything
// else (a port, a query, blanks) would change the request instead of naming a domain.
bool hostCharacters(std::string_view domain) {
  for (const char c : domain) {
    const auto byte = static_cast<unsigned char>(c);
    const bool ok =
        (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || byte >= 0x80;
    if (!ok) return false;
  }
  return true;
}

// Only space, tab, CR and LF count as blanks.
std::string trimmed(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return std::string(text);
}

bool blankText(std::string_view text) { return trimmed(text).empty(); }

bool asciiOnly(std::string_view text) {
  for (const char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

// A date of the record as shown: the moment in UTC, "X" with the text that did not read as one,
// or "无" when the reply gave none.
std::string shownDate(const RdapDate& date) {
  if (date.time) {
    std::string text = date.utc();  // "2025-09-14T04:00:00Z"
    return text.substr(0, 10) + " " + text.substr(11, 8) + " (UTC)";
  }
  if (date.present()) return gbk("X（日期无法识别：") + utf8ToNarrow(date.text) + gbk("）");
  return gbk("无");
}

}  // namespace

// Builds one labelled narrow line per field and joins the lines with CR LF, converting every value
// from UTF-8. Status and name servers give one line each, or a single "无" line when there are
// none. When an IANA ID is present and the name is empty, the "无" placeholder is dropped, leaving
// only the ID in brackets.
std::string WhoisLookup::RdapRecordText(const RdapDomain& record, std::string_view source) {
  std::vector<std::string> lines;
  const auto line = [&](std::string_view label, const std::string& value) {
    lines.push_back(gbk(label) + value);
  };
  const auto orNone = [](const std::string& utf8) {
    return utf8.empty() ? gbk("无") : utf8ToNarrow(utf8);
  };
  line("域名：", orNone(record.domain));
  std::string registrar = orNone(record.registrar);
  if (!record.registrarId.empty()) {
    if (record.registrar.empty()) registrar.clear();
    registrar += gbk("（IANA ID ") + utf8ToNarrow(record.registrarId) + gbk("）");
  }
  line("注册商：", registrar);
  line("注册时间：", shownDate(record.registered));
  line("到期时间：", shownDate(record.expires));
  line("更新时间：", shownDate(record.updated));
  if (record.status.empty()) line("状态：", gbk("无"));
  for (const std::string& status : record.status) {
    const std::string epp = eppStatus(status);
    const std::string_view words = eppStatusInChinese(epp);
    // A status with known Chinese words shows the words followed by the EPP name in brackets; any
    // other status shows the EPP name alone.
    line("状态：", words.empty() ? utf8ToNarrow(epp) : gbk(words) + " (" + utf8ToNarrow(epp) + ")");
  }
  if (record.nameservers.empty()) line("域名服务器：", gbk("无"));
  for (const std::string& server : record.nameservers) line("域名服务器：", utf8ToNarrow(server));
  line("DNSSEC：", !record.dnssec ? gbk("无") : gbk(*record.dnssec ? "已签名" : "未签名"));
  line("来源：", utf8ToNarrow(source));
  std::string text;
  for (const std::string& l : lines) {
    if (!text.empty()) text += "\r\n";
    text += l;
  }
  return text;
}

// ASCII letters match without regard to case, and unmatched text is copied one character at a
// time. An empty needle returns the text unchanged, which also keeps the loop from never
// advancing.
std::string replaceAllNoCase(std::string_view text, std::string_view needle,
                             std::string_view with) {
  if (needle.empty()) return std::string(text);
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    if (equalNoCaseAt(text, pos, needle)) {
      out += with;
      pos += needle.size();
      continue;
    }
    const std::size_t step = charLength(text, pos);
    out.append(text.substr(pos, step));
    pos += step;
  }
  return out;
}

// Web endpoints only: rdap stays null, so WhoisWorker goes straight to the web page.
WhoisEndpoints WhoisEndpoints::build(const ServiceHosts& hosts) {
  return {Lookup(hosts, "chinaz.whois"), Lookup(hosts, "cnnic.whois"), nullptr};
}

// The bootstrap address is read from Services.ini in FOLDER, and the fetched file is kept in the
// same folder; CLOCK goes to the keeper.
WhoisEndpoints WhoisEndpoints::build(const ServiceHosts& hosts, const std::filesystem::path& folder,
                                     RdapBootstrapKeeper::Clock clock) {
  WhoisEndpoints endpoints = build(hosts);
  const RdapBootstrapAddress address =
      RdapBootstrapAddress::fromServicesIni(folder / "Services.ini");
  endpoints.rdap = std::make_shared<RdapBootstrapKeeper>(
      address.url(), folder / std::string(kRdapKeptFile), std::move(clock));
  return endpoints;
}

WhoisLookup::WhoisLookup(HttpClient& http, WhoisEndpoints endpoints, CurrentDomain& domain,
                         UiBridge& ui)
    : m_http(http),
      m_endpoints(std::move(endpoints)),
      m_domain(domain),
      m_ui(ui),
      m_state(RunState::Idle) {}

WhoisLookup::~WhoisLookup() { shutdown(); }

WhoisInput WhoisLookup::normaliseWhoisInput(std::string_view typed) {
  WhoisInput input;
  input.shown = asciiLower(removeAllNoCase(trimmed(typed), "http://"));
  if (const auto slash = input.shown.find('/'); slash != std::string::npos)
    input.shown.erase(slash);

  std::vector<std::string_view> labels;
  std::string_view rest = input.shown;
  while (!rest.empty()) {
    const std::size_t dot = rest.find('.');
    const std::string_view label = rest.substr(0, dot);
    // Empty labels from doubled, leading or trailing dots are skipped, so "a..b." counts as two
    // labels.
    if (!label.empty()) labels.push_back(label);
    if (dot == std::string_view::npos) break;
    rest.remove_prefix(dot + 1);
  }
  if (labels.size() < 2) return input;
  const std::string l1(labels[labels.size() - 1]);
  const std::string l2(labels[labels.size() - 2]);
  // Substring tests on the rule texts: a second level such as "co" or "ne" passes as well.
  const bool threeLabels = kGenericLevels.find("." + l2) != std::string_view::npos ||
                           kChineseLevels.find("." + l2 + "." + l1) != std::string_view::npos;
  std::string domain;
  if (threeLabels) {
    if (labels.size() < 3) return input;
    domain = std::string(labels[labels.size() - 3]) + "." + l2 + "." + l1;
  } else {
    domain = l2 + "." + l1;
  }
  if (hostCharacters(domain)) input.domain = std::move(domain);
  return input;
}

// Any ".cn" anywhere in the domain selects the Cn page, including one in the middle of the name.
WhoisService WhoisLookup::serviceFor(std::string_view domain) {
  return domain.find(".cn") != std::string_view::npos ? WhoisService::Cn : WhoisService::General;
}

std::string WhoisLookup::whoisUrl(std::string_view domain) const {
  const Lookup& lookup =
      serviceFor(domain) == WhoisService::Cn ? m_endpoints.cn : m_endpoints.general;
  return lookup.url({std::string(domain)});
}

// Line breaks become CR LF and the listed entities are decoded first; the listed tags are dropped
// after that. Each pass ignores case, and any other mark-up stays.
std::string WhoisLookup::cleanWhoisText(std::string_view text) {
  static const std::array<std::pair<std::string_view, std::string_view>, 6> kReplaced = {{
      {"<br />", "\r\n"},
      {"<br/>", "\r\n"},
      {"&nbsp;", " "},
      {"&gt;", ">"},
      {"&lt;", "<"},
      {"&quot;", "\""},
  }};
  static const std::array<std::string_view, 8> kRemoved = {"<p>",  "<tt>",  "<b>",  "<pre>",
                                                           "</p>", "</tt>", "</b>", "</pre>"};
  std::string out(text);
  for (const auto& [from, to] : kReplaced) out = replaceAllNoCase(out, from, to);
  for (const auto tag : kRemoved) out = replaceAllNoCase(out, tag, "");
  return out;
}

// Each label is replaced wherever it appears, without regard to case, by its gbk text.
std::string WhoisLookup::translateWhoisLabels(std::string_view text) {
  static const std::array<std::pair<std::string_view, std::string_view>, 9> kLabels = {{
      {"Domain Name:", "域名："},
      {"Registrar:", "域名注册商："},
      {"Whois Server:", "Whois服务器："},
      {"Referral URL:", "相关地址："},
      {"Name Server:", "DNS服务器："},
      {"Status:", "状态："},
      {"Updated Date:", "续费时间："},
      {"Creation Date:", "注册时间："},
      {"Expiration Date:", "到期时间："},
  }};
  std::string out(text);
  for (const auto& [label, shown] : kLabels) out = replaceAllNoCase(out, label, gbk(shown));
  return out;
}

// A substring test, so ".com.cn" and ".network" also qualify.
bool WhoisLookup::translates(std::string_view domain) {
  return domain.find(".com") != std::string_view::npos ||
         domain.find(".net") != std::string_view::npos;
}

static_assert(RunControl<WhoisLookup, WhoisRequest>);

// A run that is Running or Stopping refuses the start, and the compare-and-set lets only one of
// two simultaneous starts through. The typed text is copied into the worker's closure.
StartResult WhoisLookup::start(const WhoisRequest& request) {
  if (!m_state.compareAndSet(RunState::Idle, RunState::Running)) return StartResult::refused();
  m_workers.beginRun();
  m_workers.spawn([this, typed = request.typed] { WhoisWorker(typed); });
  return StartResult::started();
}

// Only a Running run can be stopped; cancelRun raises the flag the fetches are given, and the
// state returns to Idle only when the worker ends.
bool WhoisLookup::requestStop() {
  if (!m_state.compareAndSet(RunState::Running, RunState::Stopping)) return false;
  m_workers.cancelRun();
  return true;
}

// The results are published before the state becomes Idle, so a caller woken by waitIdle reads
// this run's values.
void WhoisLookup::finish(std::string text, bool found, std::string failure, std::string source,
                         std::optional<RdapDomain> record) {
  m_found.store(found);
  {
    std::lock_guard lock(m_failureMutex);
    m_failure = std::move(failure);
    m_source = std::move(source);
    m_record = std::move(record);
  }
  m_values.set("out_whois", std::move(text));
  m_state.set(RunState::Idle);
}

// Returns true once the lookup is over, having called finish: after a record, no record, a Changed
// answer or a cancel. false means the web page is to be asked, and FALLBACKNOTE says why when RDAP
// should have answered. A non-ASCII form, or a domain for which the bootstrap names no service,
// returns false with no note.
bool WhoisLookup::askRdap(const std::string& domain, std::string& fallbackNote) {
  const std::string ascii = asciiDomainForm(narrowToUtf8(domain));
  if (!asciiOnly(ascii)) return false;  // not a name a registry is asked by
  const std::atomic<bool>* cancel = m_workers.cancelFlag();
  // On cancel, the reason left in the request trail is preferred, and the generic cancelled reason
  // is used when there is none.
  const auto stopped = [&] {
    if (!cancel->load()) return false;
    std::string reason = missingReason(RequestTrail::current());
    finish("X", false, reason.empty() ? failureReason(HttpError::Cancelled, 0) : reason, {});
    return true;
  };
  const RdapBootstrapKeeper::Current current = m_endpoints.rdap->current(m_http, cancel);
  if (stopped()) return true;
  if (!current.bootstrap) {
    fallbackNote = gbk("RDAP 引导文件无法获取：") + current.problem;
    return false;
  }
  const std::string service = current.bootstrap->serviceFor(ascii);
  if (service.empty()) return false;
  const RdapAnswer answer = askRdapDomain(m_http, service, ascii, cancel);
  if (answer.cancelled && stopped()) return true;
  // This names the source for answers that carry no record: the RDAP service base, then domain/
  // and the name.
  const std::string asked = "RDAP " + service + "domain/" + ascii;
  switch (answer.kind) {
    case RdapAnswer::Kind::Record: {
      std::string source = "RDAP";
      // With sources A and B the result is "RDAP A → B".
      for (std::size_t i = 0; i < answer.sources.size(); ++i)
        source += (i == 0 ? " " : " → ") + answer.sources[i];
      std::string text = RdapRecordText(answer.record, source);
      finish(std::move(text), true, {}, std::move(source), answer.record);
      return true;
    }
    case RdapAnswer::Kind::NoRecord:
      // The registry's "no such domain" is an answer, not a failure: no reason beside the text.
      RequestTrail::reset();
      finish(std::string(kNotFound), false, {}, asked);
      return true;
    // A Changed answer ends the lookup with its reason and does not fall back to the web page.
    case RdapAnswer::Kind::Changed:
      finish("X", false, answer.reason, asked);
      return true;
    case RdapAnswer::Kind::Failed:
      break;
  }
  fallbackNote = "RDAP " + answer.reason;
  return false;
}

void WhoisLookup::WhoisWorker(std::string typed) {
  // The previous run's results are cleared first, so readers never see them mixed with this run's.
  m_found.store(false);
  {
    std::lock_guard lock(m_failureMutex);
    m_failure.clear();
    m_source.clear();
    m_record.reset();
  }
  const WhoisInput input = normaliseWhoisInput(typed);
  m_values.set("in_whois", input.shown);
  if (input.domain.empty()) {
    // Nothing is asked for text that names no registrable domain.
    m_values.set("out_whois", input.shown.empty()
                                  ? gbk("请输入需要查询的域名！")
                                  : "[" + input.shown +
                                        gbk("]不是可以查询的域名，请输入如 example.com 的域名！"));
    // This path sets Idle without finish, so found, the failure and the source keep the cleared
    // values set above.
    m_state.set(RunState::Idle);
    return;
  }
  // in_whois is overwritten with the reduced domain, and CurrentDomain is set before any request
  // is made.
  m_values.set("in_whois", input.domain);
  m_domain.set(input.domain);

  std::string fallbackNote;  // narrow: why RDAP, which was to answer, did not
  // A true result from askRdap means finish has already run.
  if (m_endpoints.rdap && askRdap(input.domain, fallbackNote)) return;
  // What went wrong with RDAP does not explain the web service's answer.
  if (!fallbackNote.empty()) RequestTrail::reset();

  const WhoisService service = serviceFor(input.domain);
  const Lookup& lookup = service == WhoisService::Cn ? m_endpoints.cn : m_endpoints.general;
  // The fetch is given the run's cancel flag, so requestStop can cut it short.
  const Outcome outcome = lookup.run(PageFetcher(m_http, m_workers.cancelFlag()), {input.domain});
  std::string source = gbk("Whois 网页服务 ") + lookup.url({input.domain});
  if (!fallbackNote.empty()) source += gbk("（") + fallbackNote + gbk("）");
  // A service that did not answer, answered with a verification page or with a page of another
  // form says nothing about the record: the text is the absence marker, which keeps the reason,
  // never "Not Found!".
  if (outcome.kind != Outcome::Kind::Value && outcome.kind != Outcome::Kind::None) {
    std::string reason = missingReason(RequestTrail::current());
    if (reason.empty()) reason = outcome.reason();
    if (!fallbackNote.empty()) reason += gbk("；") + fallbackNote;
    finish("X", false, std::move(reason), narrowToUtf8(source));
    return;
  }
  // The service's own "no record" page reads as the record's absence, as before.
  const std::string between = outcome.has() ? outcome.value : std::string(kNotFound);
  // found needs a value whose cleaned text is not blank; without a value the text becomes the
  // not-found marker and found stays false.
  const bool found = outcome.has() && !blankText(cleanWhoisText(between));
  std::string record =
      service == WhoisService::Cn ? std::string(kCnRecordLabel) + between : between;
  std::string text = cleanWhoisText(record);
  if (translates(input.domain)) text = translateWhoisLabels(text);
  // The web service answered in RDAP's stead: the record says so.
  if (!fallbackNote.empty()) text += "\r\n" + gbk("来源：") + source;
  finish(std::move(text), found, {}, narrowToUtf8(source));
}

// Copies whatever out_whois holds now, from whichever run wrote it, and then shows a notice
// through the UI bridge.
void WhoisLookup::copyRecord(const std::function<void(const std::string&)>& toClipboard) {
  toClipboard(m_values.get("out_whois"));
  m_ui.messageBox(gbk("查询结果已复制到剪切板！"), gbk("提示"));
}

bool WhoisLookup::found() const { return m_found.load(); }

std::optional<RdapDomain> WhoisLookup::rdapRecord() const {
  std::lock_guard lock(m_failureMutex);
  return m_record;
}

std::string WhoisLookup::source() const {
  std::lock_guard lock(m_failureMutex);
  return m_source;
}

std::string WhoisLookup::failure() const {
  std::lock_guard lock(m_failureMutex);
  return m_failure;
}

// True when Idle was reached within TIMEOUTMS.
bool WhoisLookup::waitIdle(int timeoutMs) const {
  return m_state.waitFor(RunState::Idle, timeoutMs);
}

// The destructor calls this too, so after WhoisFeature::shutdown has run, destroying the lookup
// leads to a second call.
void WhoisLookup::shutdown() {
  m_workers.requestStop();
  m_workers.joinAll();
}

}  // namespace veltor
