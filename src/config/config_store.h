#pragma once

// Config.ini of the program folder: LoadSettings' reading, the save at close, the creation of the
// file on first use, and the start housekeeping of the history file. Plain C++; the window applies
// what is read to its controls through the SettingsPiece of each panel.

#include "config/config_layout.h"
#include "platform/ini_file.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace veltor {

// What LoadSettings reads, beside the values of the fixed keys.
struct LoadedSettings {
  ConfigValues values;
  // The default domain group: the domain lists of every panel.
  std::vector<std::string> domains;
  // The default keyword group, split at its first "|": the keyword ranking's two memos.
  std::vector<std::string> keywordDomains;
  std::vector<std::string> keywords;
};

// The part of the settings that one feature owns: it declares its keys, fills its controls when
// LoadSettings runs and puts their state into the values of the save at close. The frame writes
// the declared keys that have a save place, with its own, in the order of those places.
class SettingsPiece {
 public:
  virtual ~SettingsPiece() = default;
  virtual ConfigKeys keys() const { return {}; }
  virtual void load(const LoadedSettings& settings) = 0;
  virtual void store(ConfigValues& values) const = 0;
};

class ConfigStore final {
 public:
  ConfigStore(std::filesystem::path folder, std::string version);

  const std::filesystem::path& folder() const { return m_folder; }
  const std::string& version() const { return m_version; }
  IniFile& ini() { return m_ini; }
  const IniFile& ini() const { return m_ini; }

  // Writes Default/Version when Config.ini is missing, which creates the file.
  [[nodiscard]] std::optional<WriteRefused> ensureExists();

  // The reading part of LoadSettings (the default groups and every fixed key).
  LoadedSettings read() const;

  // The save at close: the keys of ORDER (saveAtCloseOrder) that have a value, in that order, in
  // one locked write. Version is always this program's. Without ORDER, the frame's keys alone.
  [[nodiscard]] std::optional<WriteRefused> saveAtClose(const ConfigValues& values,
                                                        std::span<const ConfigEntry* const> order);
  [[nodiscard]] std::optional<WriteRefused> saveAtClose(const ConfigValues& values);

  // The names of the stored statistics sites, in file order.
  std::vector<std::string> statSiteNames() const;

 private:
  std::filesystem::path m_folder;
  std::string m_version;
  IniFile m_ini;
};

// The default keyword group's value split into the keyword ranking's memos: the part before the
// first "|" is the domain list, the rest the keyword list; without "|" all of it is keywords.
void splitKeywordGroup(std::string_view value, std::vector<std::string>& domains,
                       std::vector<std::string>& keywords);

// Start housekeeping: History.txt is renamed to History.dat unless History.dat exists, in which
// case both stay. Failures are silent.
void moveOldHistory(const std::filesystem::path& folder);

// Start housekeeping: the temporary files a killed writer left beside the store files of FOLDER
// (Config.ini, History.dat, SLCache.dat, LCache.dat) are removed, under each store's lock.
void removeTemporariesOfKilledWriters(const std::filesystem::path& folder);

}  // namespace veltor
