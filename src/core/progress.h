#pragma once

// How far a running feature is: done of total and what it works on now (narrow text). Workers set
// it as they go; the window shows it in one place and veltor-cli on standard error. Like the other
// stores, the listener is told at most once per batch of updates and reads the latest state.

#include "platform/change_notice.h"

#include <functional>
#include <mutex>
#include <string>

namespace veltor {

struct ProgressState {
  bool active = false;  // false when no run is going (the display is cleared)
  int done = 0;
  int total = 0;  // 0 when unknown
  std::string what;
};

class Progress final {
 public:
  Progress() = default;
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  // A run starts: TOTAL items (0 when unknown), none done.
  void begin(int total, std::string what = {});
  // One more item finished; WHAT, when given, names the item worked on next.
  void step(std::string what = {});
  void set(int done, int total, std::string what);
  // The item now worked on, without counting one done.
  void working(std::string what);
  // The run ended (finished or stopped).
  void end();

  ProgressState get() const;
  // The state, and the next update tells the listener again.
  ProgressState take();

  // Called on the updating thread when an update arrives and none is waiting to be read; the
  // listener reads get() and calls acknowledge() so that the next update tells it again.
  void setNotifier(std::function<void()> notifier);
  void acknowledge();

 private:
  void changed(std::unique_lock<std::mutex>& lock);

  mutable std::mutex m_mutex;
  ProgressState m_state;
  ChangeNotice m_notice;
};

}  // namespace veltor
