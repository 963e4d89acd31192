#include "core/worker_group.h"

#include "platform/request_log.h"

namespace veltor {

WorkerGroup::~WorkerGroup() {
  requestStop();
  joinAll();
}

void WorkerGroup::spawn(std::function<void()> work) {
  const RunTag caller = currentRunTag();
  std::lock_guard lock(m_mutex);
  std::uint64_t run = caller.run;
  if (caller.origin != this) {
    if (m_busy == 0 && m_queue.empty()) renewRun();
    run = m_run;
  }
  m_queue.push_back(Task{std::move(work), run});
  // Each waiting thread takes one task; beyond them the pool grows.
  if (m_idle >= m_queue.size()) {
    m_wake.notify_one();
  } else {
    m_threads.emplace_back([this] { serve(); });
  }
}

void WorkerGroup::serve() {
  std::unique_lock lock(m_mutex);
  for (;;) {
    if (!m_queue.empty()) {
      Task task = std::move(m_queue.front());
      m_queue.pop_front();
      ++m_busy;
      lock.unlock();
      setCurrentRunTag(RunTag{this, task.run});
      RequestTrail::reset();
      task.work();
      task.work = nullptr;  // what the task holds goes before the thread is counted free
      setCurrentRunTag(RunTag{});
      lock.lock();
      --m_busy;
      continue;
    }
    if (m_closing) return;
    ++m_idle;
    m_wake.wait(lock, [this] { return !m_queue.empty() || m_closing; });
    --m_idle;
  }
}

void WorkerGroup::beginRun() {
  if (currentRunTag().origin == this) return;
  std::lock_guard lock(m_mutex);
  renewRun();
}

void WorkerGroup::renewRun() {
  m_run = nextRunNumber();
  // A stop cut the run before; the new one asks afresh, unless the group is shutting down.
  if (!m_shutdown.load()) m_cancel.store(false);
}

void WorkerGroup::requestStop() {
  m_shutdown.store(true);
  m_cancel.store(true);
}

void WorkerGroup::cancelRun() { m_cancel.store(true); }

void WorkerGroup::joinAll() {
  for (;;) {
    std::list<std::thread> threads;
    {
      std::lock_guard lock(m_mutex);
      if (m_threads.empty()) {
        m_closing = false;
        return;
      }
      // Threads finish the queue, including tasks their tasks add, before they end.
      m_closing = true;
      threads.swap(m_threads);
    }
    m_wake.notify_all();
    for (auto& thread : threads) thread.join();
  }
}

std::size_t WorkerGroup::threadCount() const {
  std::lock_guard lock(m_mutex);
  return m_threads.size();
}

std::size_t WorkerGroup::idleCount() const {
  std::lock_guard lock(m_mutex);
  return m_idle;
}

}  // namespace veltor
