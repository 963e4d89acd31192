#pragma once

// An environment variable for the life of a test's scope: put back as the test found it.

#include <cstdlib>
#include <optional>
#include <string>

#include <stdlib.h>

namespace veltor::testing {

class ScopedEnv final {
 public:
  // Keeps NAME as it is now; the test may change it meanwhile.
  explicit ScopedEnv(const char* name) : m_name(name) {
    if (const char* value = std::getenv(name)) m_old = value;
  }
  // Sets NAME to VALUE, or clears it when VALUE is null.
  ScopedEnv(const char* name, const char* value) : ScopedEnv(name) {
    if (value)
      ::setenv(name, value, 1);
    else
      ::unsetenv(name);
  }
  ~ScopedEnv() {
    if (m_old)
      ::setenv(m_name, m_old->c_str(), 1);
    else
      ::unsetenv(m_name);
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* m_name;
  std::optional<std::string> m_old;
};

}  // namespace veltor::testing
