#pragma once

// The domain last handled by the site query, the link check, the PageRank tools or the Whois
// lookup; the click-to-open labels append it to their prefixes. Shared by every feature of the
// window; thread-safe.

#include <mutex>
#include <string>

namespace veltor {

class CurrentDomain final {
 public:
  std::string get() const {
    std::lock_guard lock(m_mutex);
    return m_domain;
  }
  void set(std::string domain) {
    std::lock_guard lock(m_mutex);
    m_domain = std::move(domain);
  }

 private:
  mutable std::mutex m_mutex;
  std::string m_domain;
};

}  // namespace veltor
