#pragma once

// Holds a host's requests while the user solves its verification page.
//
// A service that takes the program for a robot answers with a verification page, and then with
// nothing until someone proves otherwise. While the gate is on (the window turns it on; veltor-cli
// leaves it off and reports the page as before), a lookup that gets such a page closes its host:
// that lookup and every later request to the host wait, while requests to other hosts go on. The
// window shows the page to the user; when it is solved the host opens and the waiting lookups ask
// again. When the user gives it up, the waiting requests, and the later ones of the runs that were
// going on, fail at once with the verification page's reason instead of asking a host that blocks
// them; a run started afterwards is held again should the host still block it.
//
// Only requests made for a run (a worker group's task, see RunTag) are held: a request outside any
// run is never kept waiting by a page the user may not be looking at. Every wait gives up at once
// when the request's stop flag is set.

#include "platform/change_notice.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace veltor {

class VerificationGate final {
 public:
  VerificationGate() = default;
  VerificationGate(const VerificationGate&) = delete;
  VerificationGate& operator=(const VerificationGate&) = delete;

  void setEnabled(bool enabled);
  bool enabled() const { return m_enabled.load(std::memory_order_acquire); }

  enum class Pass {
    Open,     // go on (ask the host, or ask it again after a solved page)
    Stopped,  // the stop flag was set while waiting
    GivenUp,  // the user gave the page up: fail with the verification page's reason
  };

  // Every request to ORIGIN asks here first: waits while ORIGIN is closed.
  Pass pass(const std::string& origin, const std::function<bool()>& stop);

  // The page asked from URL (of ORIGIN) was a verification page. Without the gate on, or outside
  // a run, returns GivenUp at once (the caller reports the page as before). Otherwise closes ORIGIN
  // and waits: Open when the page was solved (the caller asks again), GivenUp when the user gave
  // it up, Stopped on a stop. A page the calling thread asked for before ORIGIN was last solved
  // counts as solved without closing the host again.
  Pass awaitSolved(const std::string& origin, std::string_view url,
                   const std::function<bool()>& stop);

  // What the window does with a closed host.
  void solved(const std::string& origin);
  void givenUp(const std::string& origin);

  struct Closed {
    std::string origin;
    std::string url;  // the page that was a verification page (the first of them)
    int waiting = 0;  // requests held now
  };
  // The closed hosts, in the order they closed.
  std::vector<Closed> closed() const;

  // Called (on the thread that changed it) when a host closes or opens, or its number of waiting
  // requests changes, and no earlier change waits to be taken; takeChanged() says a change waited
  // and clears it.
  void setNotifier(std::function<void()> notifier);
  bool takeChanged();

 private:
  struct Host {
    bool closed = false;
    std::uint64_t closedAt = 0;  // orders the closed hosts
    std::string url;
    int waiting = 0;
    // Runs numbered below this were going on when the user gave the page up.
    std::uint64_t givenUpBelow = 0;
    // The value of m_solves when this host was last solved.
    std::uint64_t solvedAt = 0;
  };
  // Waits while H is closed; the caller holds LOCK. RUN is the calling request's run.
  Pass wait(std::unique_lock<std::mutex>& lock, Host& h, std::uint64_t run,
            const std::function<bool()>& stop);
  void changed(std::unique_lock<std::mutex>& lock);

  std::atomic<bool> m_enabled{false};
  // Whether any host was ever closed: until then pass() looks at nothing else.
  std::atomic<bool> m_anyClosed{false};
  std::atomic<std::uint64_t> m_solves{0};
  mutable std::mutex m_mutex;
  std::condition_variable m_opened;
  std::map<std::string, Host, std::less<>> m_hosts;
  std::uint64_t m_closings = 0;
  ChangeNotice m_notice;
};

}  // namespace veltor
