#include "core/worker_group.h"

#include <vector>

namespace veltor {

WorkerGroup::~WorkerGroup() {
  requestStop();
  joinAll();
}

void WorkerGroup::spawn(std::function<void()> work) {
  auto done = std::make_shared<std::atomic<bool>>(false);
  std::lock_guard lock(m_mutex);
  reapFinished();
  m_workers.push_back(Worker{std::thread([work = std::move(work), done] {
                               work();
                               done->store(true);
                             }),
                             done});
}

void WorkerGroup::reapFinished() {
  const auto self = std::this_thread::get_id();
  for (auto it = m_workers.begin(); it != m_workers.end();) {
    if (it->done->load() && it->thread.get_id() != self) {
      it->thread.join();
      it = m_workers.erase(it);
    } else {
      ++it;
    }
  }
}

void WorkerGroup::requestStop() { m_cancel.store(true); }

void WorkerGroup::joinAll() {
  for (;;) {
    std::list<Worker> batch;
    {
      std::lock_guard lock(m_mutex);
      if (m_workers.empty()) return;
      batch.swap(m_workers);
    }
    for (auto& worker : batch) worker.thread.join();
  }
}

}  // namespace veltor
