/*
 * Connects the readers of rdap.h to the program's HTTP client, Services.ini and the program
 * folder. RdapBootstrapAddress takes the bootstrap URL from Services.ini or uses the public
 * default. RdapBootstrapKeeper holds the parsed bootstrap under a mutex: it loads the kept copy
 * once, fetches again when that copy is stale, and after a failed fetch waits kRetryAfter before
 * asking again. askRdapDomain queries a service the bootstrap named, sorts the reply into a kind,
 * and follows at most one related link, merging that record in with fillFrom.
 */
#include "services/rdap_client.h"

#include "platform/charset.h"
#include "platform/http_client.h"
#include "platform/ini_file.h"
#include "platform/request_log.h"
#include "platform/safe_file.h"
#include "services/service_hosts.h"

#include <fstream>
#include <sstream>
#include <utility>

#include <unistd.h>

namespace veltor {
namespace {

constexpr std::string_view kRdapMediaType = "application/rdap+json";

// "http(s)://host[:port]" and an optional path of plain characters: no query, no fragment, no
// blanks, nothing a request line would need quoted.
bool bootstrapBase(std::string_view value) {
  // ServiceHosts checks the scheme and host up to the first '/' after "://"; the path after it is
  // checked here only for its characters.
  const std::size_t scheme = value.find("://");
  if (scheme == std::string_view::npos) return false;
  const std::size_t slash = value.find('/', scheme + 3);
  if (!ServiceHosts::isBaseAddress(value.substr(0, slash))) return false;
  if (slash == std::string_view::npos) return true;
  for (const char c : value.substr(slash)) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte >= 0x7F) return false;
    // Besides the characters plainHttpUrl refuses, a query or fragment is refused, since kFile is
    // appended after the path.
    if (std::string_view("?#\"<>\\^`{|}").find(c) != std::string_view::npos) return false;
  }
  return true;
}

std::chrono::sys_seconds inSeconds(std::chrono::system_clock::time_point time) {
  // Whole seconds are the precision a kept copy stores, so a stored time and a reloaded one
  // compare equal.
  return std::chrono::floor<std::chrono::seconds>(time);
}

bool writeKept(const std::filesystem::path& file, std::string_view text) {
  std::filesystem::path temporary;
  // The text goes to a temporary file beside the target, which then replaces it, so the kept copy
  // is written whole or not at all.
  const int fd = createTemporaryBeside(file, temporary);
  if (fd < 0) return false;
  // After a failed write the temporary is closed and removed, so no partial file is left beside
  // the kept one.
  if (writeWhole(fd, text) != 0) {
    ::close(fd);
    ::unlink(temporary.c_str());
    return false;
  }
  return replaceWithTemporary(fd, temporary, file) == 0;
}

std::string lowerAsciiOf(std::string_view text) { return asciiLower(text); }

}  // namespace

std::string RdapBootstrapAddress::url() const {
  // After an invalid value, url() returns an address the HTTP client refuses, so no request goes
  // out.
  if (!problem.empty()) return std::string(kUnavailableAddress) + std::string(kKey);
  return base + std::string(kFile);
}

RdapBootstrapAddress RdapBootstrapAddress::fromServicesIni(const std::filesystem::path& file) {
  RdapBootstrapAddress address;
  const IniFile ini(file);
  if (!ini.exists()) return address;
  const std::string key = asciiLower(kKey);
  // Each matching key is read in turn, so the last one decides; a valid later value also clears an
  // earlier problem.
  for (const auto& [name, value] : ini.readSectionValues("Services")) {
    if (asciiLower(name) != key) continue;
    std::string trimmed = value;
    while (!trimmed.empty() && trimmed.back() == '/') trimmed.pop_back();
    if (bootstrapBase(trimmed)) {
      address.base = std::move(trimmed);
      address.problem.clear();
    } else {
      address.problem = file.string() + ": " + std::string(kKey) + "=" + narrowToUtf8(value) +
                        " 不是 http(s) 地址，不使用 RDAP";
    }
  }
  return address;
}

RdapBootstrapKeeper::RdapBootstrapKeeper(std::string url, std::filesystem::path keptFile,
                                         Clock clock)
    : m_url(std::move(url)), m_keptFile(std::move(keptFile)), m_clock(std::move(clock)) {}

std::chrono::system_clock::time_point RdapBootstrapKeeper::now() const {
  return m_clock ? m_clock() : std::chrono::system_clock::now();
}

void RdapBootstrapKeeper::loadKept() {
  // The flag is set before anything can fail, so a missing or bad file is read once per keeper,
  // not once per call.
  m_triedKept = true;
  std::error_code ec;
  const auto size = std::filesystem::file_size(m_keptFile, ec);
  // A missing file, or one larger than read() accepts, is left unread.
  if (ec || size > 8 * kMaxRdapJson) return;
  std::ifstream in(m_keptFile, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  const auto kept = RdapKeptBootstrap::read(text.str());
  // A copy of another address (the stand-in's, after a demo) says nothing of this one's services.
  if (!kept || kept->source != m_url) return;
  // The kept body is parsed again, and a copy that no longer parses is treated as absent.
  auto bootstrap = RdapBootstrap::parse(kept->file);
  if (!bootstrap) return;
  m_bootstrap = std::make_shared<const RdapBootstrap>(std::move(*bootstrap));
  m_fetched = kept->fetched;
}

RdapBootstrapKeeper::Current RdapBootstrapKeeper::current(HttpClient& http,
                                                          const std::atomic<bool>* cancel) {
  // The whole call, the fetch included, runs under the lock, so lookups that arrive at once wait
  // for one fetch and then share its result.
  std::lock_guard lock(m_mutex);
  if (!m_triedKept) loadKept();
  const auto time = now();
  // A copy stamped in the future (a clock set back) is as good as old.
  const bool fresh = m_bootstrap && m_fetched <= time && time - m_fetched < kMaxAge;
  if (fresh) return {m_bootstrap, {}};
  // Within the hour after a failure, the last reason is returned with whatever copy is held and
  // nothing is asked. A failure stamped in the future lets a fetch go ahead.
  if (m_failedAt && *m_failedAt <= time && time - *m_failedAt < kRetryAfter)
    return {m_bootstrap, m_failure};

  const HttpReply reply = http.get(m_url, cancel);
  std::string failure;
  if (!reply.ok() || reply.status != 200) {
    // A cancelled fetch is not recorded as a failure, so the next call tries again at once.
    if (reply.error == HttpError::Cancelled) return {m_bootstrap, failureReason(reply)};
    failure = failureReason(reply);
  } else {
    std::string problem;
    auto parsed = RdapBootstrap::parse(reply.body, &problem);
    if (parsed) {
      m_bootstrap = std::make_shared<const RdapBootstrap>(std::move(*parsed));
      // The new copy is stamped with the time taken before the fetch, in whole seconds.
      m_fetched = inSeconds(time);
      m_failedAt.reset();
      m_failure.clear();
      // An unwritable folder costs a fetch per run, nothing more.
      writeKept(m_keptFile, RdapKeptBootstrap{m_url, m_fetched, reply.body}.text());
      return {m_bootstrap, {}};
    }
    // The parser's UTF-8 reason is converted to narrow text to match the other reasons.
    failure = gbk("RDAP 引导文件无法识别：") + utf8ToNarrow(problem);
  }
  // m_bootstrap keeps whatever copy it held; only the failure time and reason change.
  m_failedAt = time;
  m_failure = std::move(failure);
  return {m_bootstrap, m_failure};
}

RdapAnswer askRdapDomain(HttpClient& http, std::string_view service, std::string_view domain,
                         const std::atomic<bool>* cancel) {
  RdapAnswer answer;
  // service ends in '/', so the URL is "<base>domain/<name>".
  const std::string url = std::string(service) + "domain/" + std::string(domain);
  const HttpReply reply = http.getAccepting(url, kRdapMediaType, cancel);
  // No reply, or any status but 200 or 404, gives Failed; cancelled is set when the cancel flag
  // stopped the request.
  if (!reply.ok() || (reply.status != 200 && reply.status != 404)) {
    answer.cancelled = reply.error == HttpError::Cancelled;
    answer.reason = failureReason(reply);
    return answer;
  }
  // A 404 gives NoRecord, with no reason and no source.
  if (reply.status == 404) {
    answer.kind = RdapAnswer::Kind::NoRecord;
    return answer;
  }
  RdapDomainRead read = readRdapDomain(reply.body);
  if (!read.domain) {
    // A 200 that is not a domain object is noted with the client under kRdapLookupName and
    // reported as Changed with the parser's reason.
    http.noteChanged(url, kRdapLookupName);
    answer.kind = RdapAnswer::Kind::Changed;
    answer.reason =
        changedPageReason(kRdapLookupName) + gbk("（") + utf8ToNarrow(read.problem) + gbk("）");
    return answer;
  }
  answer.kind = RdapAnswer::Kind::Record;
  answer.record = std::move(*read.domain);
  answer.sources.push_back(url);
  // One hop only: the registrar's answer is read for what the registry's lacks, and its own links
  // are not followed.
  const std::string related = answer.record.related;
  // A related link equal to the asked URL, ignoring ASCII case, would repeat the same query, so it
  // is skipped.
  if (related.empty() || lowerAsciiOf(related) == lowerAsciiOf(url)) return answer;
  const HttpReply hop = http.getAccepting(related, kRdapMediaType, cancel);
  // Any trouble on the hop leaves the registry's record as it was; the hop never turns a Record
  // into a failure.
  if (!hop.ok() || hop.status != 200) return answer;
  const RdapDomainRead registrar = readRdapDomain(hop.body);
  if (!registrar.domain) return answer;
  answer.record.fillFrom(*registrar.domain);
  // The second source is listed only when its record was merged.
  answer.sources.push_back(related);
  return answer;
}

}  // namespace veltor
