#pragma once

// Named narrow-text values (the result labels of a panel), written by workers and shown by the
// window. Every write is kept in order until the window drains it, and the window is told at most
// once per batch of writes, so a flood of values never floods its event loop.

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace veltor {

struct ValueChange {
  std::string name;
  std::string text;
  std::optional<std::uint32_t> color;  // 0x00BBGGRR text colour, when the writer set one
  std::string reason;  // why an absent value is absent (platform/request_log.h); empty otherwise
};

class ValueBoard final {
 public:
  ValueBoard() = default;
  ValueBoard(const ValueBoard&) = delete;
  ValueBoard& operator=(const ValueBoard&) = delete;

  // An absent value ("X", …) written on a worker thread keeps the reason its requests give.
  void set(std::string_view name, std::string text);
  void set(std::string_view name, std::string text, std::uint32_t color);
  // "X" with a reason the writer knows better than its requests do (a refused password). TEXT:
  // a label's caption around the "X" ("搜索结果数：X").
  void setAbsent(std::string_view name, std::string reason, std::string text = "X");

  std::string get(std::string_view name) const;
  std::optional<std::uint32_t> color(std::string_view name) const;
  std::string reason(std::string_view name) const;

  // The writes since the last call, in the order made. Writes are kept for draining only while a
  // notifier is set; the current values are always kept.
  std::vector<ValueChange> takeChanges();

  // Called on the writer's thread when a write arrives and no earlier write is waiting to be
  // drained. Set it before any worker writes.
  void setNotifier(std::function<void()> notifier);

 private:
  void record(ValueChange change);

  mutable std::mutex m_mutex;
  std::map<std::string, ValueChange, std::less<>> m_values;
  std::vector<ValueChange> m_pending;
  std::function<void()> m_notifier;
};

}  // namespace veltor
