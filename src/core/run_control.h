#pragma once

// How every feature's run is driven, the same way in the window and in veltor-cli:
//
//   StartResult start(const Request&)  a run begins, or is refused with what the user is told
//   bool requestStop()                 the run under way ends early; false when none runs
//   void shutdown()                    every worker ends now and is joined (the window goes)
//   SharedRunState& state()            Idle, Preparing, Running, Stopping, Paused; setNotifier
//   tells changes bool waitIdle(int timeoutMs)       blocks until idle
//
// A feature with several kinds of run takes one Request type per kind. A start never toggles
// into a stop: a button that does both asks the state first. The logic tells no refusal itself;
// its caller does (tellRefusal), so the window and veltor-cli word it alike.

#include "core/run_state.h"
#include "core/ui_bridge.h"

#include <concepts>
#include <string>
#include <utility>

namespace veltor {

class StartResult final {
 public:
  static StartResult started() { return StartResult(); }
  // Refused without a word to the user (a run is going, the input holds nothing to do).
  static StartResult refused() {
    StartResult result;
    result.m_refused = true;
    return result;
  }
  // Refused with MESSAGE (narrow text), told in a message box titled TITLE, or as a passing tip
  // when TITLE is empty. FOCUS names the control whose input was refused, for the window.
  static StartResult refused(std::string message, std::string title, std::string focus = {}) {
    StartResult result = refused();
    result.m_message = std::move(message);
    result.m_title = std::move(title);
    result.m_focus = std::move(focus);
    return result;
  }

  bool ok() const { return !m_refused; }
  explicit operator bool() const { return ok(); }
  const std::string& message() const { return m_message; }
  const std::string& title() const { return m_title; }
  const std::string& focus() const { return m_focus; }

 private:
  StartResult() = default;

  bool m_refused = false;
  std::string m_message;
  std::string m_title;
  std::string m_focus;
};

// Tells the user why RESULT was refused, if it says; nothing for a start or a silent refusal.
inline void tellRefusal(UiBridge& ui, const StartResult& result) {
  if (result.ok() || result.message().empty()) return;
  if (result.title().empty())
    ui.showTip(result.message());
  else
    ui.messageBox(result.message(), result.title());
}

// What every feature's logic offers for each of its kinds of run.
template <typename Logic, typename Request>
concept RunControl = requires(Logic& logic, const Request& request, int timeoutMs) {
  { logic.start(request) } -> std::same_as<StartResult>;
  { logic.requestStop() } -> std::same_as<bool>;
  { logic.shutdown() } -> std::same_as<void>;
  { logic.state() } -> std::same_as<SharedRunState&>;
  { logic.waitIdle(timeoutMs) } -> std::same_as<bool>;
};

}  // namespace veltor
