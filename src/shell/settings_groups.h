#pragma once

// What the settings dialog edits, without its widgets: the two group lists (site groups and
// keyword groups) with their default group, the engine switches and the batch pause, read from and
// written to Config.ini. Plain C++, so the group rules are tested without a window. Text is
// narrow (GBK).

#include "config/config_store.h"
#include "platform/ini_file.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace veltor {

// Named groups in list order, each with its stored value (comma text; keyword groups hold
// domains "|" keywords). Holds which group the dialog's text boxes show (the current group, also
// the selection of the list box) and which one the default-group list has selected.
class GroupList final {
 public:
  using Group = std::pair<std::string, std::string>;  // name, value

  // GROUPS in file order; without any, one group FALLBACKNAME with an empty value. The group
  // named DEFAULTNAME (letter case ignored) becomes the default and the current group; when none
  // is so named, there is neither.
  void load(std::vector<Group> groups, std::string_view fallbackName, std::string_view defaultName);
  // The form's own state: one group NAME with an empty value, shown and chosen as default.
  void loadDesign(std::string_view name);
  void clear();

  std::size_t size() const { return m_groups.size(); }
  bool empty() const { return m_groups.empty(); }
  const std::vector<Group>& groups() const { return m_groups; }
  const std::string& name(std::size_t index) const { return m_groups.at(index).first; }
  const std::string& value(std::size_t index) const { return m_groups.at(index).second; }
  // The group shown in the text boxes; -1 for none.
  int current() const { return m_current; }
  // The selection of the default-group list; -1 for none.
  int defaultIndex() const { return m_default; }

  // Index of the group called NAME, ASCII letter case ignored (as the keys of Config.ini); -1.
  int find(std::string_view name) const;

  // The click handler: stores SHOWNVALUE (the text boxes' value) into the current group, then
  // makes INDEX the current group. Returns the value to show.
  const std::string& select(int index, std::string shownValue);
  // Stores SHOWNVALUE into the current group, if there is one.
  void commit(std::string shownValue);
  void setDefault(int index);

  enum class Outcome {
    Unchanged,  // empty or unchanged name: nothing to do
    Exists,     // another group (or this one, in another letter case) has that name
    Done,
  };
  // Appends a group NAME with an empty value and shows it, after storing SHOWNVALUE into the
  // group shown so far.
  Outcome add(std::string_view name, std::string shownValue);
  // Renames the current group; its value and its place as default stay with it.
  Outcome rename(std::string_view newName);
  // Removes the current group. The group before it (the first, when the first was removed)
  // becomes current without storing the text boxes, whose group is gone; when the removed group
  // was the default, the first remaining group becomes the default. False when the current group
  // is the only one, or there is none.
  bool removeCurrent();

  // The name written as the default group: the chosen default, else the first group's name.
  std::string defaultName() const;

 private:
  std::vector<Group> m_groups;
  int m_current = -1;
  int m_default = -1;
};

// A keyword group's value from its two text boxes: domains "|" keywords.
std::string keywordGroupValue(const std::vector<std::string>& domains,
                              const std::vector<std::string>& keywords);

// Everything the dialog shows and saves.
struct DialogSettings {
  GroupList sites;
  GroupList keywords;
  // Se_Baidu … Se_Alexa, in the order of kEngineSwitchKeys.
  std::array<bool, 8> engines{true, true, true, true, true, true, true, true};
  // The batch pause as typed (milliseconds).
  std::string batchSpeed = "200";
  // Default/Close_Mode_Rem as read: 0 the close box asks, 1 it does what was remembered. The
  // dialog's box sets it back to 0 (undoing "不再提醒") or to 1; another value is kept as it is.
  long long closeModeRem = 0;

  // The dialog's view of Config.ini: site groups falling back to "Domain", keyword groups to
  // "默认", the engine switches and the pause text. Nullopt when Config.ini does not exist.
  static std::optional<DialogSettings> read(const IniFile& ini);

  bool anyEngine() const;

  // The save, in its order, as one locked write: section Domain erased and written group by
  // group, Default/Domain, section Keyword the same with Default/Keyword, the eight engine
  // switches, BSpeed, Close_Mode_Rem. An empty pause is saved as "200".
  [[nodiscard]] std::optional<WriteRefused> save(IniFile& ini) const;
};

}  // namespace veltor
