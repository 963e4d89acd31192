#pragma once

// How fast the program asks each service host.
//
// Search engines answer a client that asks too fast with a verification page, and then with
// nothing. The pacer keeps, per origin ("scheme://host:port"), at most K requests running at once,
// at least T ms between the starts of two requests (spread by a random ±S %), and an optional
// number of requests a day. A host that asked for a rest (429 or 503 with Retry-After) is not asked
// until the rest is over; a paced host that keeps answering with verification pages is asked at
// twice the interval each time, and at half again after clean replies.
//
// A request waits only for its own host: the pacer holds no lock while a request waits, so workers
// of other hosts go on. Every wait gives up at once when the request's stop flag is set.
//
// Without a rule an origin is not paced at all, so the default asks exactly as before.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <string_view>

namespace veltor {

struct PaceRule {
  int atOnce = 0;                         // K: requests at once; 0 is no limit
  std::chrono::milliseconds interval{0};  // T: between two starts
  int spreadPercent = 0;                  // S: the interval varies by up to ±S %
  long dailyBudget = 0;                   // B: requests a day; 0 is no limit

  bool paces() const { return atOnce > 0 || interval.count() > 0 || dailyBudget > 0; }
  bool operator==(const PaceRule&) const = default;
};

// "K,T,S,B" (e.g. "1,500,20,0"); nullopt unless it is four whole numbers, none negative, with S at
// most 100.
std::optional<PaceRule> parsePaceRule(std::string_view text);

// The time the pacer goes by. Tests give one that moves only when told.
class PaceClock {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;
  virtual ~PaceClock() = default;
  virtual TimePoint now() const = 0;
  // The day of NOW for the daily budget (any number that changes at local midnight).
  virtual long day() const = 0;
  // Waits until DEADLINE or until STOP returns true; true when the deadline came.
  virtual bool waitUntil(TimePoint deadline, const std::function<bool()>& stop) = 0;
};

// The steady clock, the local calendar day, and waits that look at the stop flag every 50 ms.
std::shared_ptr<PaceClock> systemPaceClock();

// A 429 or 503 reply's Retry-After value: seconds ("120") or an HTTP date ("Wed, 21 Oct 2015
// 07:28:00 GMT", taken against NOW, the wall clock). nullopt when absent or unreadable; a date in
// the past is a rest of zero.
std::optional<std::chrono::seconds> parseRetryAfter(std::string_view value,
                                                    std::chrono::system_clock::time_point now);

class HostPacer final {
 public:
  // The longest rest a host may ask for: a longer Retry-After is cut to this.
  static constexpr std::chrono::minutes kMaxRest{10};
  // A request finding its host resting waits when the rest ends within this; otherwise it fails.
  static constexpr std::chrono::seconds kLongestWait{60};
  // The interval of a host that answers with verification pages doubles up to this.
  static constexpr std::chrono::milliseconds kMaxBackOff{60000};
  // The first step of the back-off when a host's interval is shorter.
  static constexpr std::chrono::milliseconds kFirstBackOff{1000};
  // Clean replies in a row that halve a backed-off interval.
  static constexpr int kCleanToHalve = 3;

  explicit HostPacer(std::shared_ptr<PaceClock> clock = systemPaceClock(),
                     std::uint32_t seed = std::random_device{}());
  ~HostPacer();
  HostPacer(const HostPacer&) = delete;
  HostPacer& operator=(const HostPacer&) = delete;

  // The rule of ORIGIN ("http://host:port", lower-case, as the HTTP client names origins).
  void setRule(const std::string& origin, PaceRule rule);
  PaceRule rule(const std::string& origin) const;
  // Every origin's rule back to none (rests and back-offs stay): the settings are read anew.
  void clearRules();

  enum class Refusal {
    None,
    Stopped,      // the stop flag was set while waiting
    BudgetSpent,  // the day's requests of the host are spent
    Resting,      // the host asked for a rest longer than kLongestWait
  };
  struct Admission {
    Refusal refusal = Refusal::None;
    std::chrono::seconds rest{0};  // what is left of the host's rest when Resting
    // The request holds one of its host's places: done() must give it back when it ends.
    bool holdsPlace = false;
    bool admitted() const { return refusal == Refusal::None; }
  };

  // Waits for ORIGIN's turn. A request that holds a place gives it back with done(ORIGIN) when it
  // ends.
  Admission admit(const std::string& origin, const std::function<bool()>& stop);
  void done(const std::string& origin);

  // ORIGIN asked for a rest of REST (capped at kMaxRest).
  void rest(const std::string& origin, std::chrono::seconds rest);
  // A reply of ORIGIN was a verification page, or a clean page. Only a host with a rule backs off:
  // without one, a host is asked as fast as before whatever it answers.
  void noteVerification(const std::string& origin);
  void noteClean(const std::string& origin);

  // The interval ORIGIN is asked at now (its rule's, or more while backed off).
  std::chrono::milliseconds currentInterval(const std::string& origin) const;

 private:
  struct Host;
  Host& host(const std::string& origin);

  std::shared_ptr<PaceClock> m_clock;
  mutable std::mutex m_mutex;
  std::condition_variable m_slotFreed;
  std::map<std::string, std::unique_ptr<Host>, std::less<>> m_hosts;
  std::mt19937 m_random;
  // Whether any host has a rule or a rest: when none has, admit() is a look-up and nothing else.
  std::atomic<bool> m_anyPacing{false};
};

}  // namespace veltor
