#pragma once

// A secret store in memory, for the code that keeps secrets there when the desktop has a store:
// its entries can be looked at, and it can be made to stop answering, as a store that is locked
// or gone does.

#include "platform/secret_store.h"

#include <map>
#include <mutex>
#include <string>

namespace veltor::testing {

class MemorySecretStore final : public SecretStore {
 public:
  Reply read(const std::string& key) override {
    std::lock_guard lock(m_mutex);
    ++m_calls;
    if (!m_answering) return gone();
    const auto found = m_entries.find(key);
    if (found == m_entries.end()) return {Status::NotFound, {}, {}};
    return {Status::Done, found->second, {}};
  }
  Reply write(const std::string& key, const std::string& secret) override {
    std::lock_guard lock(m_mutex);
    ++m_calls;
    if (!m_answering) return gone();
    m_entries[key] = secret;
    return {Status::Done, {}, {}};
  }
  Reply remove(const std::string& key) override {
    std::lock_guard lock(m_mutex);
    ++m_calls;
    if (!m_answering) return gone();
    m_entries.erase(key);
    return {Status::Done, {}, {}};
  }

  Reply availability() override {
    std::lock_guard lock(m_mutex);
    return m_answering ? Reply{Status::Done, {}, {}} : gone();
  }

  void setAnswering(bool answering) {
    std::lock_guard lock(m_mutex);
    m_answering = answering;
  }
  std::map<std::string, std::string> entries() const {
    std::lock_guard lock(m_mutex);
    return m_entries;
  }
  int calls() const {
    std::lock_guard lock(m_mutex);
    return m_calls;
  }

  static constexpr const char* kGoneReason = "locked";

 private:
  static Reply gone() { return {Status::Unavailable, {}, kGoneReason}; }

  mutable std::mutex m_mutex;
  std::map<std::string, std::string> m_entries;
  bool m_answering = true;
  int m_calls = 0;
};

}  // namespace veltor::testing
