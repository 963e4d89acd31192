#pragma once

// User interfaces for tests that record what a feature asked to show instead of showing it.

#include "core/ui_bridge.h"

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace veltor::testing {

// Thread-safe: workers call it. Narrow texts as given.
class RecordingUi final : public UiBridge {
 public:
  void messageBox(std::string_view text, std::string_view) override { add(text, false); }
  void showTip(std::string_view text) override { add(text, true); }
  void openUrl(std::string_view url) override {
    std::lock_guard lock(m_mutex);
    m_opened.emplace_back(url);
  }

  // Messages and tips, in the order shown.
  std::vector<std::string> notices() const {
    std::lock_guard lock(m_mutex);
    return m_notices;
  }
  std::vector<std::string> tips() const {
    std::lock_guard lock(m_mutex);
    return m_tips;
  }
  std::vector<std::string> opened() const {
    std::lock_guard lock(m_mutex);
    return m_opened;
  }

 private:
  void add(std::string_view text, bool tip) {
    std::lock_guard lock(m_mutex);
    m_notices.emplace_back(text);
    if (tip) m_tips.emplace_back(text);
  }

  mutable std::mutex m_mutex;
  std::vector<std::string> m_notices;
  std::vector<std::string> m_tips;
  std::vector<std::string> m_opened;
};

}  // namespace veltor::testing
