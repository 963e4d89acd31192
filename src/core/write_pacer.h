#pragma once

// Paces the rewrites of a file that a run adds records to one by one: at most one write per
// period while the run goes on. A record that comes within the period of the last write waits;
// the pacer's own thread writes it when the period is over, so nothing waits longer than one
// period. The owner writes whatever is left at the end of its run (a stop and the close
// included), and only then destroys the pacer.
//
// Each write rewrites the whole file, which grows with the run, so a fixed period would make the
// bytes written grow with the square of the run. The period grows instead: a write comes no
// sooner than ten times the last write's cost after that write began (writes take at most a
// tenth of the run), nor sooner than a sixth of the run so far (the writes' sizes then grow
// geometrically, and all of them together come to a few times the final file). A period of zero
// writes every record as it comes.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

namespace veltor {

class WritePacer final {
 public:
  using Clock = std::chrono::steady_clock;
  using Now = std::function<Clock::time_point()>;

  // FLUSH writes what is waiting; it is called on the pacer's thread and must tolerate a write
  // going on in another thread. NOW reads the clock (tests hand in their own).
  WritePacer(std::chrono::milliseconds period, std::function<void()> flush, Now now = Clock::now);
  ~WritePacer();
  WritePacer(const WritePacer&) = delete;
  WritePacer& operator=(const WritePacer&) = delete;

  // The shortest period, which the run's length and the writes' cost stretch.
  void setPeriod(std::chrono::milliseconds period);

  // A run begins: the run's length counts from now, and the cost of the writes is measured anew
  // (the period since the previous run's last write still holds, as it did).
  void begin();

  // Records are waiting: true when they may be written now (no write within the period), which
  // the caller then does after calling started(); false when the pacer writes them later.
  bool due();
  // A write begins now; finished() when it has ended (its cost stretches the period).
  void started();
  void finished();
  // Ends the pacer's thread; what is waiting is the owner's to write.
  void stop();

 private:
  void run();

  // Within the period of the last write; false before the first one, whatever the clock reads
  // (a steady clock may start at the machine's boot).
  bool withinPeriod() const;
  // When the next write may begin. Caller holds the mutex, and a write has begun.
  Clock::time_point nextWrite() const;

  std::function<void()> m_flush;
  Now m_now;
  std::mutex m_mutex;
  std::condition_variable m_wake;
  std::chrono::milliseconds m_period;
  std::optional<Clock::time_point> m_last;      // the last write began
  std::optional<Clock::time_point> m_runStart;  // begin(); none: the first write is the start
  Clock::duration m_lastCost{};
  bool m_pending = false;
  bool m_stop = false;
  std::thread m_thread;
};

}  // namespace veltor
