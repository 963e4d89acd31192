/*
 * Connects Config.ini in the program folder to ConfigValues. ensureExists creates the file by
 * writing the version. read resolves the default domain and keyword groups by name: the Default
 * keys name which key of the Domain and Keyword sections to read. saveAtClose writes the ordered
 * keys in one update. The free functions do start-up housekeeping on the folder's files.
 */
#include "config/config_store.h"

#include "platform/comma_text.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>

namespace veltor {

// m_ini is built from m_folder, so this depends on m_folder being declared before m_ini.
ConfigStore::ConfigStore(std::filesystem::path folder, std::string version)
    : m_folder(std::move(folder)), m_version(std::move(version)), m_ini(configIni(m_folder)) {}

std::optional<WriteRefused> ConfigStore::ensureExists() {
  // An existing file is left as it is, even if its Version differs.
  if (m_ini.exists()) return std::nullopt;
  const ConfigEntry& version = ConfigKey::Version;
  return m_ini.writeString(version.section, version.key, m_version);
}

void splitKeywordGroup(std::string_view value, std::vector<std::string>& domains,
                       std::vector<std::string>& keywords) {
  // Only the first "|" splits the value. For "a.com,b.com|k1|k2", the domains come from
  // "a.com,b.com" and "k1|k2" goes whole to splitCommaText.
  const std::size_t bar = value.find('|');
  if (bar == std::string_view::npos) {
    domains.clear();
    keywords = splitCommaText(value);
    return;
  }
  domains = splitCommaText(value.substr(0, bar));
  keywords = splitCommaText(value.substr(bar + 1));
}

LoadedSettings ConfigStore::read() const {
  LoadedSettings settings;
  settings.values = ConfigValues::read(m_ini);
  const std::string domainGroup = settings.values.text(ConfigKey::DefaultDomainGroup);
  settings.domains = splitCommaText(m_ini.readString(kDomainGroupsSection, domainGroup, ""));
  const std::string keywordGroup = settings.values.text(ConfigKey::DefaultKeywordGroup);
  // When the group key is missing, the fallback "|" takes the bar branch, so both lists are split
  // from empty text.
  splitKeywordGroup(m_ini.readString(kKeywordGroupsSection, keywordGroup, "|"),
                    settings.keywordDomains, settings.keywords);
  return settings;
}

std::optional<WriteRefused> ConfigStore::saveAtClose(const ConfigValues& values) {
  // With no groups, only the frame's keys that have a save place are written; among the frame keys
  // shown, that is Version alone.
  return saveAtClose(values, saveAtCloseOrder({}));
}

std::optional<WriteRefused> ConfigStore::saveAtClose(const ConfigValues& values,
                                                     std::span<const ConfigEntry* const> order) {
  return m_ini.update([&](IniFile::Editor& editor) {
    for (const ConfigEntry* key : order) {
      const ConfigEntry& entry = *key;
      // Version is written from m_version whatever the values hold, so the file always records the
      // program that saved it last.
      if (key == &ConfigKey::Version) {
        editor.writeString(entry.section, entry.key, m_version);
        continue;
      }
      // Keys with no value are not written, for example a screen place that was never set or could
      // not be parsed.
      if (!values.has(entry)) continue;
      switch (entry.type) {
        case ConfigType::Text:
          editor.writeString(entry.section, entry.key, values.text(entry));
          break;
        case ConfigType::Integer:
          editor.writeInteger(entry.section, entry.key, values.number(entry));
          break;
        case ConfigType::Bool:
          editor.writeBool(entry.section, entry.key, values.flag(entry));
          break;
      }
    }
  });
}

std::vector<std::string> ConfigStore::statSiteNames() const {
  return m_ini.readSection(kStatSitesSection);
}

void moveOldHistory(const std::filesystem::path& folder) {
  const std::filesystem::path oldName = folder / "History.txt";
  const std::filesystem::path newName = folder / "History.dat";
  // A plain rename would replace an existing History.dat; this one refuses to.
  if (::renameat2(AT_FDCWD, oldName.c_str(), AT_FDCWD, newName.c_str(), RENAME_NOREPLACE) == 0)
    return;
  // Any other failure stops here, including a missing History.txt or an existing History.dat. Only
  // the errors for an unsupported flag fall through to the fallback.
  if (errno != EINVAL && errno != ENOSYS) return;
  // File systems without the no-replace rename: link, then drop the old name.
  if (::link(oldName.c_str(), newName.c_str()) == 0) ::unlink(oldName.c_str());
}

void removeTemporariesOfKilledWriters(const std::filesystem::path& folder) {
  for (const char* name : {"Config.ini", "History.dat", "SLCache.dat", "LCache.dat"})
    IniFile(folder / name).removeTemporariesOfKilledWriters();
}

}  // namespace veltor
