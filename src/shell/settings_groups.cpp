/*
 * Keeps the settings dialog's two group lists and switches in memory and moves them to and from
 * Config.ini. GroupList holds ordered name/value pairs plus two indices, current and default, each
 * -1 for none; select, add and removeCurrent move the current index, and select and add first
 * store the text boxes' value into the group being left. DialogSettings::read builds both lists
 * from their sections, and save writes them back inside one editor callback, erasing each group
 * section before rewriting it so removed or renamed groups leave no stale keys.
 */
#include "shell/settings_groups.h"

#include "platform/charset.h"
#include "platform/comma_text.h"

namespace veltor {

void GroupList::load(std::vector<Group> groups, std::string_view fallbackName,
                     std::string_view defaultName) {
  m_groups = std::move(groups);
  // An empty section still yields one group, so after load the list is never empty.
  if (m_groups.empty()) m_groups.emplace_back(std::string(fallbackName), std::string());
  // find gives -1 when no group carries defaultName, leaving both default and current at -1;
  // groups "A","b" with defaultName "B" give index 1 for both.
  m_default = find(defaultName);
  m_current = m_default;
}

void GroupList::loadDesign(std::string_view name) {
  // assign discards whatever groups were loaded before.
  m_groups.assign(1, Group(std::string(name), std::string()));
  m_current = 0;
  m_default = 0;
}

void GroupList::clear() {
  m_groups.clear();
  m_current = -1;
  m_default = -1;
}

int GroupList::find(std::string_view name) const {
  // Both sides are lowered, so "Foo" and "FOO" match; with such duplicates the earlier one is
  // found.
  const std::string wanted = asciiLower(name);
  for (std::size_t i = 0; i < m_groups.size(); ++i) {
    if (asciiLower(m_groups[i].first) == wanted) return static_cast<int>(i);
  }
  return -1;
}

void GroupList::commit(std::string shownValue) {
  // The bounds check drops the value when there is no current group or the index is past the end
  // after clear.
  if (m_current >= 0 && static_cast<std::size_t>(m_current) < m_groups.size())
    m_groups[static_cast<std::size_t>(m_current)].second = std::move(shownValue);
}

const std::string& GroupList::select(int index, std::string shownValue) {
  // Static so the returned reference stays valid after an out-of-range select returns.
  static const std::string kNothing;
  // The commit comes before the index check, so even a click on no group stores the boxes into the
  // group being left.
  commit(std::move(shownValue));
  if (index < 0 || static_cast<std::size_t>(index) >= m_groups.size()) {
    m_current = -1;
    return kNothing;
  }
  m_current = index;
  // The reference points into m_groups and is invalidated by a later add or removeCurrent.
  return m_groups[static_cast<std::size_t>(index)].second;
}

void GroupList::setDefault(int index) {
  m_default = index >= 0 && static_cast<std::size_t>(index) < m_groups.size() ? index : -1;
}

GroupList::Outcome GroupList::add(std::string_view name, std::string shownValue) {
  if (name.empty()) return Outcome::Unchanged;
  if (find(name) >= 0) return Outcome::Exists;
  m_groups.emplace_back(std::string(name), std::string());
  // select stores shownValue into the group shown so far before the new, empty group becomes
  // current.
  select(static_cast<int>(m_groups.size()) - 1, std::move(shownValue));
  return Outcome::Done;
}

GroupList::Outcome GroupList::rename(std::string_view newName) {
  if (m_current < 0) return Outcome::Unchanged;
  std::string& name = m_groups[static_cast<std::size_t>(m_current)].first;
  // Only an exactly equal name counts as unchanged; "a" to "A" reaches find, which finds this
  // group itself and gives Exists.
  if (newName.empty() || newName == name) return Outcome::Unchanged;
  if (find(newName) >= 0) return Outcome::Exists;
  name = std::string(newName);
  return Outcome::Done;
}

bool GroupList::removeCurrent() {
  // The last remaining group is never removed.
  if (m_current < 0 || m_groups.size() <= 1) return false;
  const int removed = m_current;
  // With groups A,B,C and current 2, next is 1 (B); with current 0, next is 0, which after the
  // erase is the old B.
  const int next = removed > 0 ? removed - 1 : 0;
  m_groups.erase(m_groups.begin() + removed);
  // A default after the removed one shifts down with it: default 2 with 1 removed becomes 1, still
  // the same group.
  if (m_default == removed) {
    m_default = 0;
  } else if (m_default > removed) {
    --m_default;
  }
  // No commit here: the boxes' value belonged to the erased group.
  m_current = next;
  return true;
}

std::string GroupList::defaultName() const {
  if (m_default >= 0) return m_groups[static_cast<std::size_t>(m_default)].first;
  // Without a chosen default the first group's name is written, so the file still names a group;
  // an empty list gives an empty name.
  return m_groups.empty() ? std::string() : m_groups.front().first;
}

std::string keywordGroupValue(const std::vector<std::string>& domains,
                              const std::vector<std::string>& keywords) {
  // Domains joined as comma text, then "|", then the keywords joined the same way.
  return joinCommaText(domains) + "|" + joinCommaText(keywords);
}

std::optional<DialogSettings> DialogSettings::read(const IniFile& ini) {
  // Without the file the caller gets nullopt and keeps its own state.
  if (!ini.exists()) return std::nullopt;
  DialogSettings settings;
  const ConfigEntry& siteDefault = ConfigKey::DefaultDomainGroup;
  settings.sites.load(
      ini.readSectionValues(kDomainGroupsSection), gbk("Domain"),
      ini.readString(siteDefault.section, siteDefault.key, gbk(siteDefault.textDefault)));
  const ConfigEntry& keywordDefault = ConfigKey::DefaultKeywordGroup;
  settings.keywords.load(
      ini.readSectionValues(kKeywordGroupsSection), gbk("默认"),
      ini.readString(keywordDefault.section, keywordDefault.key, gbk(keywordDefault.textDefault)));
  // engines is indexed by the same position as kEngineSwitchKeys.
  for (std::size_t i = 0; i < kEngineSwitchKeys.size(); ++i) {
    const ConfigEntry& entry = *kEngineSwitchKeys[i];
    settings.engines[i] = ini.readBool(entry.section, entry.key, entry.numberDefault != 0);
  }
  const ConfigEntry& speed = ConfigKey::BSpeed;
  // The pause is kept as text, so what was typed is shown back unvalidated.
  settings.batchSpeed =
      ini.readString(speed.section, speed.key, std::to_string(speed.numberDefault));
  const ConfigEntry& remember = ConfigKey::CloseModeRem;
  settings.closeModeRem = ini.readInteger(remember.section, remember.key, remember.numberDefault);
  return settings;
}

bool DialogSettings::anyEngine() const {
  for (bool on : engines) {
    if (on) return true;
  }
  return false;
}

std::optional<WriteRefused> DialogSettings::save(IniFile& ini) const {
  const ConfigEntry& siteDefault = ConfigKey::DefaultDomainGroup;
  const ConfigEntry& keywordDefault = ConfigKey::DefaultKeywordGroup;
  const ConfigEntry& speed = ConfigKey::BSpeed;
  // Every edit below happens inside one update call; its result is the refusal, if any.
  return ini.update([&](IniFile::Editor& editor) {
    editor.eraseSection(kDomainGroupsSection);
    for (const auto& [name, value] : sites.groups())
      editor.writeString(kDomainGroupsSection, name, value);
    editor.writeString(siteDefault.section, siteDefault.key, sites.defaultName());
    editor.eraseSection(kKeywordGroupsSection);
    for (const auto& [name, value] : keywords.groups())
      editor.writeString(kKeywordGroupsSection, name, value);
    editor.writeString(keywordDefault.section, keywordDefault.key, keywords.defaultName());
    for (std::size_t i = 0; i < kEngineSwitchKeys.size(); ++i) {
      const ConfigEntry& entry = *kEngineSwitchKeys[i];
      editor.writeBool(entry.section, entry.key, engines[i]);
    }
    editor.writeString(speed.section, speed.key,
                       batchSpeed.empty() ? std::to_string(speed.numberDefault) : batchSpeed);
    const ConfigEntry& remember = ConfigKey::CloseModeRem;
    // Written only once it differs from the file, so a dialog that never saw it changes nothing.
    const std::string stored =
        editor.readString(remember.section, remember.key, std::to_string(remember.numberDefault));
    if (stored != std::to_string(closeModeRem))
      editor.writeInteger(remember.section, remember.key, closeModeRem);
  });
}

}  // namespace veltor
