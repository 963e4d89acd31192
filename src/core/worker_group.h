#pragma once

// Owns the worker threads of one feature. Workers may start further workers (a batch goes on from
// its last worker); finished threads are joined as new ones start, and the destructor asks every
// worker to stop (the cancel flag that fetches honour) and joins them all.

#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

namespace veltor {

class WorkerGroup final {
 public:
  WorkerGroup() = default;
  ~WorkerGroup();
  WorkerGroup(const WorkerGroup&) = delete;
  WorkerGroup& operator=(const WorkerGroup&) = delete;

  void spawn(std::function<void()> work);

  // Sets the cancel flag for good: running fetches return at once and workers end at their next test.
  void requestStop();
  bool stopRequested() const { return m_cancel.load(); }
  const std::atomic<bool>* cancelFlag() const { return &m_cancel; }

  // Waits for every worker, including those started meanwhile. Not for use on a worker thread.
  void joinAll();

 private:
  struct Worker {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  void reapFinished();

  std::mutex m_mutex;
  std::list<Worker> m_workers;
  std::atomic<bool> m_cancel{false};
};

// The count of side-by-side workers of one run still going; the one that brings it to zero does
// the finishing work.
class Countdown final {
 public:
  void reset(int count) { m_left.store(count); }
  // True for exactly one caller: the one that finishes the last share.
  bool finishOne() { return m_left.fetch_sub(1) == 1; }
  int left() const { return m_left.load(); }

 private:
  std::atomic<int> m_left{0};
};

}  // namespace veltor
