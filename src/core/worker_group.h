#pragma once

// Owns the worker threads of one feature: a pool that grows to the widest run the feature makes
// and keeps its threads for the next run, so a batch does not start new threads for every domain.
// Workers may start further workers (a batch goes on from its last worker); a worker never waits
// for a thread, as one is started whenever none is free. The destructor asks every worker to stop
// (the cancel flag that fetches honour) and joins them all.
//
// A run is what the group does from a start (beginRun, or a spawn into an idle group) on. Each task
// runs under its run's tag (platform/request_log.h), so the request log keeps the group's latest
// run and the values a task writes are explained by the task's own requests.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <mutex>
#include <thread>

namespace veltor {

class WorkerGroup final {
 public:
  WorkerGroup() = default;
  ~WorkerGroup();
  WorkerGroup(const WorkerGroup&) = delete;
  WorkerGroup& operator=(const WorkerGroup&) = delete;

  // A task spawned by one of the group's workers belongs to that worker's run; any other spawn to
  // the current run, which a spawn into an idle group renews.
  void spawn(std::function<void()> work);

  // The spawns that follow make a new run (a feature's start calls it before its first spawn, so
  // a quick restart is not taken for the end of the run before). Ignored on the group's own
  // workers: a worker that starts the next step goes on with its run.
  void beginRun();

  // Sets the cancel flag for good: running fetches return at once and workers end at their next
  // test.
  void requestStop();
  bool stopRequested() const { return m_shutdown.load(); }
  // A user's stop: the current run's fetches return at once, and the cancel flag stays set until
  // the next run begins. A request in flight is not waited for, so a stop ends within the
  // client's poll interval whatever the service does.
  void cancelRun();
  // The run was stopped or the group shut down: what the run's fetches give is no result.
  bool runCancelled() const { return m_cancel.load(); }
  const std::atomic<bool>* cancelFlag() const { return &m_cancel; }

  // Waits for every worker, including those started meanwhile, and ends the pool's threads (a
  // later spawn starts new ones). Not for use on a worker thread.
  void joinAll();

  // Threads of the pool, and those of them waiting for work.
  std::size_t threadCount() const;
  std::size_t idleCount() const;

 private:
  struct Task {
    std::function<void()> work;
    std::uint64_t run = 0;
  };
  void serve();
  // A new run number; the caller holds the mutex.
  void renewRun();

  mutable std::mutex m_mutex;
  std::condition_variable m_wake;
  std::deque<Task> m_queue;
  std::size_t m_busy = 0;   // tasks running
  std::uint64_t m_run = 0;  // the current run's number
  std::list<std::thread> m_threads;
  std::size_t m_idle = 0;
  bool m_closing = false;
  std::atomic<bool> m_shutdown{false};
  // What fetches test: set by a shutdown for good, by cancelRun until the next run.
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
