/*
 * Paces requests per origin: it parses "K,T,S,B" rules and Retry-After values, and keeps one Host
 * record per origin under m_mutex. admit() loops over the day's budget, any rest, the cap on
 * running requests and the next start time, waiting without the lock until all allow a start. It
 * then takes a place and schedules the next start. done() gives the place back and wakes waiters
 * on m_slotFreed. rest(), noteVerification() and noteClean() move restUntil and backOff, which
 * interval() folds into the spacing. Until some rule or rest exists, m_anyPacing lets admit() and
 * the note calls return at once.
 */
#include "platform/host_pacer.h"

#include <curl/curl.h>

#include <algorithm>
#include <charconv>
#include <ctime>
#include <thread>
#include <vector>

namespace veltor {

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// How often a wait looks at its stop flag: a stop is seen well within a second.
constexpr milliseconds kStopPoll{50};

class SystemPaceClock final : public PaceClock {
 public:
  TimePoint now() const override { return std::chrono::steady_clock::now(); }

  long day() const override {
    const std::time_t t = std::time(nullptr);
    std::tm local{};
    localtime_r(&t, &local);
    // tm_yday never reaches 400, so each local day gets its own number and it changes at midnight:
    // tm_year 124, tm_yday 10 gives 49610.
    return static_cast<long>(local.tm_year) * 400 + local.tm_yday;
  }

  // Sleeps in slices of at most kStopPoll, so 120 ms left sleeps 50, 50, then 20. It returns false
  // as soon as STOP holds.
  bool waitUntil(TimePoint deadline, const std::function<bool()>& stop) override {
    while (true) {
      if (stop && stop()) return false;
      const auto left = deadline - std::chrono::steady_clock::now();
      if (left <= TimePoint::duration::zero()) return true;
      std::this_thread::sleep_for(std::min<TimePoint::duration>(left, kStopPoll));
    }
  }
};

bool allDigits(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() &&
         (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
    text.remove_suffix(1);
  return text;
}

}  // namespace

std::optional<PaceRule> parsePaceRule(std::string_view text) {
  std::vector<long> numbers;
  while (true) {
    const auto comma = text.find(',');
    const std::string_view field = trimmed(text.substr(0, comma));
    long n = 0;
    // Nine digits at most keep every value below 1e9, so from_chars cannot overflow. Signs, blanks
    // and empty fields (a trailing comma, say) fail allDigits.
    if (!allDigits(field) || field.size() > 9) return std::nullopt;
    std::from_chars(field.data(), field.data() + field.size(), n);
    numbers.push_back(n);
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  // "1,500,20,0" gives four numbers. A spread above 100 % would let the interval factor go below
  // zero.
  if (numbers.size() != 4 || numbers[2] > 100) return std::nullopt;
  PaceRule rule;
  rule.atOnce = static_cast<int>(numbers[0]);
  rule.interval = milliseconds(numbers[1]);
  rule.spreadPercent = static_cast<int>(numbers[2]);
  rule.dailyBudget = numbers[3];
  return rule;
}

std::shared_ptr<PaceClock> systemPaceClock() {
  static const auto clock = std::make_shared<SystemPaceClock>();
  return clock;
}

std::optional<seconds> parseRetryAfter(std::string_view value,
                                       std::chrono::system_clock::time_point now) {
  value = trimmed(value);
  if (value.empty()) return std::nullopt;
  if (allDigits(value)) {
    // Longer than any rest the pacer keeps; more digits would only overflow.
    if (value.size() > 9) return seconds(999999999);
    long n = 0;
    std::from_chars(value.data(), value.data() + value.size(), n);
    return seconds(n);
  }
  // Text that is not all digits is read as an HTTP date; curl_getdate gives -1 when it cannot read
  // it.
  const std::time_t when = curl_getdate(std::string(value).c_str(), nullptr);
  if (when == -1) return std::nullopt;
  const auto at = std::chrono::system_clock::from_time_t(when);
  if (at <= now) return seconds(0);
  // Rounds up, so a date 1.2 s ahead is a rest of 2 s.
  return std::chrono::ceil<seconds>(at - now);
}

struct HostPacer::Host {
  PaceRule rule;
  int running = 0;
  PaceClock::TimePoint nextStart{};
  PaceClock::TimePoint restUntil{};
  bool resting = false;
  long day = -1;
  long usedToday = 0;
  milliseconds backOff{0};  // the interval while backed off; zero when not
  int cleanInARow = 0;

  // The larger of the two wins: a 500 ms rule backed off to 2000 ms starts requests 2000 ms apart.
  milliseconds interval() const { return std::max(rule.interval, backOff); }
};

HostPacer::HostPacer(std::shared_ptr<PaceClock> clock, std::uint32_t seed)
    : m_clock(std::move(clock)), m_random(seed) {}

HostPacer::~HostPacer() = default;

// Callers hold m_mutex; an origin's Host is made the first time it is named and stays.
HostPacer::Host& HostPacer::host(const std::string& origin) {
  auto it = m_hosts.find(origin);
  if (it == m_hosts.end()) it = m_hosts.emplace(origin, std::make_unique<Host>()).first;
  return *it->second;
}

void HostPacer::setRule(const std::string& origin, PaceRule rule) {
  std::lock_guard lock(m_mutex);
  host(origin).rule = rule;
  if (rule.paces()) m_anyPacing = true;
  // Wakes requests waiting at the old cap so they see the new one.
  m_slotFreed.notify_all();
}

void HostPacer::clearRules() {
  std::lock_guard lock(m_mutex);
  for (auto& [origin, h] : m_hosts) h->rule = PaceRule{};
  m_slotFreed.notify_all();
}

PaceRule HostPacer::rule(const std::string& origin) const {
  std::lock_guard lock(m_mutex);
  const auto it = m_hosts.find(origin);
  return it == m_hosts.end() ? PaceRule{} : it->second->rule;
}

HostPacer::Admission HostPacer::admit(const std::string& origin,
                                      const std::function<bool()>& stop) {
  if (!m_anyPacing.load(std::memory_order_acquire)) return {};
  std::unique_lock lock(m_mutex);
  Host& h = host(origin);
  while (true) {
    if (stop && stop()) return {Refusal::Stopped, {}, false};
    const auto now = m_clock->now();
    if (h.rule.dailyBudget > 0) {
      const long today = m_clock->day();
      // The count of requests starts over when the clock's day number changes.
      if (today != h.day) {
        h.day = today;
        h.usedToday = 0;
      }
      if (h.usedToday >= h.rule.dailyBudget) return {Refusal::BudgetSpent, {}, false};
    }
    PaceClock::TimePoint wakeAt;
    // A rest ending within kLongestWait is waited out: 30 s left waits, while 90 s left refuses
    // with 90.
    if (h.resting && now < h.restUntil) {
      const auto left = std::chrono::ceil<seconds>(h.restUntil - now);
      if (left > kLongestWait) return {Refusal::Resting, left, false};
      wakeAt = h.restUntil;
    } else if (h.rule.atOnce > 0 && h.running >= h.rule.atOnce) {
      // A place comes free when a request of this host ends; the stop flag is looked at meanwhile.
      m_slotFreed.wait_for(lock, kStopPoll);
      continue;
    } else if (now < h.nextStart) {
      wakeAt = h.nextStart;
    } else {
      h.resting = false;
      ++h.running;
      ++h.usedToday;
      auto interval = h.interval();
      if (h.rule.spreadPercent > 0 && interval.count() > 0) {
        const double spread = h.rule.spreadPercent / 100.0;
        std::uniform_real_distribution<double> factor(1.0 - spread, 1.0 + spread);
        // With 500 ms and S = 20 the factor lies in [0.8, 1.2], so the next start is 400 to 600 ms
        // away.
        interval = milliseconds(static_cast<long long>(interval.count() * factor(m_random)));
      }
      h.nextStart = now + interval;
      return {Refusal::None, {}, true};
    }
    // The wait holds no lock: requests of other hosts, and the end of this host's requests, go
    // on meanwhile.
    lock.unlock();
    // The result is not needed: the loop's first step looks at STOP again.
    m_clock->waitUntil(wakeAt, stop);
    lock.lock();
  }
}

void HostPacer::done(const std::string& origin) {
  std::lock_guard lock(m_mutex);
  Host& h = host(origin);
  // Never goes below zero, even for a done() with no place behind it.
  if (h.running > 0) --h.running;
  m_slotFreed.notify_all();
}

void HostPacer::rest(const std::string& origin, seconds rest) {
  rest = std::min<seconds>(rest, kMaxRest);
  std::lock_guard lock(m_mutex);
  Host& h = host(origin);
  const auto until = m_clock->now() + rest;
  // Of the current rest and the new one, the later end is kept.
  if (!h.resting || until > h.restUntil) h.restUntil = until;
  h.resting = true;
  // A host resting without a rule must still be stopped by admit(), so the fast path is turned
  // off.
  m_anyPacing = true;
}

void HostPacer::noteVerification(const std::string& origin) {
  if (!m_anyPacing.load(std::memory_order_acquire)) return;
  std::lock_guard lock(m_mutex);
  const auto it = m_hosts.find(origin);
  // A host the user set no pace for is asked as it always was.
  if (it == m_hosts.end() || !it->second->rule.paces()) return;
  Host& h = *it->second;
  // Doubling starts at kFirstBackOff: a 500 ms host goes to 1000, then 2000, 4000 and so on, up to
  // 60000 ms.
  h.backOff = std::min(std::max(h.interval() * 2, kFirstBackOff), kMaxBackOff);
  h.cleanInARow = 0;
  m_anyPacing = true;
}

void HostPacer::noteClean(const std::string& origin) {
  if (!m_anyPacing.load(std::memory_order_acquire)) return;
  std::lock_guard lock(m_mutex);
  const auto it = m_hosts.find(origin);
  if (it == m_hosts.end()) return;
  Host& h = *it->second;
  if (h.backOff.count() == 0) return;
  if (++h.cleanInARow < kCleanToHalve) return;
  h.cleanInARow = 0;
  h.backOff /= 2;
  // Three clean replies in a row halve the back-off: 4000 becomes 2000, then 1000, then 500, which
  // is below kFirstBackOff and so drops to zero, leaving the rule's interval.
  if (h.backOff < kFirstBackOff || h.backOff <= h.rule.interval) h.backOff = milliseconds(0);
}

milliseconds HostPacer::currentInterval(const std::string& origin) const {
  std::lock_guard lock(m_mutex);
  const auto it = m_hosts.find(origin);
  return it == m_hosts.end() ? milliseconds(0) : it->second->interval();
}

}  // namespace veltor
