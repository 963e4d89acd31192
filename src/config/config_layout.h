#pragma once

// The layout of Config.ini as typed keys: each key with its section, type and default, and its
// place in the save at close. Plain C++, so the window and veltor-cli read the same keys the same
// way. The frame's own keys ([Default] and the settings dialog's) are declared here; every feature
// declares its own keys in its folder, the same way, and hands them to the frame with its
// SettingsPiece. The group sections (Domain, Keyword, MyStat) have one key per group or site and
// are named by the constants below.

#include "platform/ini_file.h"

#include <array>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace veltor {

inline constexpr std::string_view kConfigFileName = "Config.ini";

// Config.ini of FOLDER. It holds the statistics sites' view passwords, so a write that creates it
// makes it readable by its owner alone.
inline IniFile configIni(const std::filesystem::path& folder) {
  return IniFile(folder / kConfigFileName, 0600);
}
inline constexpr std::string_view kDomainGroupsSection = "Domain";
inline constexpr std::string_view kKeywordGroupsSection = "Keyword";
inline constexpr std::string_view kStatSitesSection = "MyStat";

enum class ConfigType { Text, Integer, Bool };

// Where a key's default comes from.
enum class ConfigDefault {
  Fixed,   // the declared value
  None,    // no default (Default/Version)
  Screen,  // computed from the screen (the floating window's place)
};

// One key of Config.ini. A key is known by its declaration: declare each as a static constexpr
// member (or an inline constexpr variable), so every reader and writer names the same object.
struct ConfigEntry {
  std::string_view section;
  std::string_view key;
  ConfigType type;
  ConfigDefault defaultKind;
  std::string_view textDefault;  // UTF-8; Text keys
  long long numberDefault;       // Integer keys; 0 or 1 for Bool keys
  // Its place in the save at close (written in ascending order); 0: not written at close.
  int savePlace;

  bool savedAtClose() const { return savePlace != 0; }

  static constexpr ConfigEntry text(std::string_view section, std::string_view key,
                                    std::string_view fallback, int savePlace = 0) {
    return {section, key, ConfigType::Text, ConfigDefault::Fixed, fallback, 0, savePlace};
  }
  static constexpr ConfigEntry integer(std::string_view section, std::string_view key,
                                       long long fallback, int savePlace = 0) {
    return {section, key, ConfigType::Integer, ConfigDefault::Fixed, {}, fallback, savePlace};
  }
  static constexpr ConfigEntry boolean(std::string_view section, std::string_view key,
                                       bool fallback, int savePlace = 0) {
    return {section, key, ConfigType::Bool, ConfigDefault::Fixed, {}, fallback ? 1 : 0, savePlace};
  }
  // An integer whose default the screen gives (a window's place): no value until the file or
  // the program has one.
  static constexpr ConfigEntry screenPlace(std::string_view section, std::string_view key,
                                           int savePlace) {
    return {section, key, ConfigType::Integer, ConfigDefault::Screen, {}, 0, savePlace};
  }
};

// The keys a feature (or the frame) declares, in its own order.
using ConfigKeys = std::span<const ConfigEntry* const>;

// The frame's own keys: [Default] and the settings dialog's options of the site query.
struct ConfigKey {
  static constexpr ConfigEntry Version{
      "Default", "Version", ConfigType::Text, ConfigDefault::None, {}, 0, 10};
  static constexpr ConfigEntry DefaultDomainGroup =
      ConfigEntry::text("Default", "Domain", "Domain");
  static constexpr ConfigEntry DefaultKeywordGroup =
      ConfigEntry::text("Default", "Keyword", "默认");
  static constexpr ConfigEntry CloseMode = ConfigEntry::integer("Default", "Close_Mode", 0);
  static constexpr ConfigEntry CloseModeRem = ConfigEntry::integer("Default", "Close_Mode_Rem", 0);
  // The settings dialog's page of the site query: which engines it asks, the batch pause.
  static constexpr ConfigEntry SeBaidu = ConfigEntry::boolean("Indexed", "Se_Baidu", true);
  static constexpr ConfigEntry SeGoogle = ConfigEntry::boolean("Indexed", "Se_Google", true);
  static constexpr ConfigEntry SeYahoo = ConfigEntry::boolean("Indexed", "Se_Yahoo", true);
  static constexpr ConfigEntry SeSogou = ConfigEntry::boolean("Indexed", "Se_Sogou", true);
  static constexpr ConfigEntry SeSoso = ConfigEntry::boolean("Indexed", "Se_Soso", true);
  static constexpr ConfigEntry SeBing = ConfigEntry::boolean("Indexed", "Se_Bing", true);
  static constexpr ConfigEntry SeYoudao = ConfigEntry::boolean("Indexed", "Se_Youdao", true);
  static constexpr ConfigEntry SeAlexa = ConfigEntry::boolean("Indexed", "Se_Alexa", true);
  static constexpr ConfigEntry BSpeed = ConfigEntry::integer("Indexed", "BSpeed", 200);
};

// The frame's own keys, in declaration order.
ConfigKeys frameConfigKeys();

// The eight engine switches in the order of the site query's EngineEnabled.
inline constexpr std::array<const ConfigEntry*, 8> kEngineSwitchKeys = {
    &ConfigKey::SeBaidu, &ConfigKey::SeGoogle, &ConfigKey::SeYahoo,  &ConfigKey::SeSogou,
    &ConfigKey::SeSoso,  &ConfigKey::SeBing,   &ConfigKey::SeYoudao, &ConfigKey::SeAlexa};

// The keys written when the main window closes, from the frame's keys and those of every group
// in GROUPS, in the order of their save places (a place met twice keeps the order of GROUPS).
std::vector<const ConfigEntry*> saveAtCloseOrder(std::span<const ConfigKeys> groups);

// The values of the keys: as Config.ini held them when read, with the declared defaults, changed
// by the panels, written back by the save at close. A key is read from the file the first time it
// is asked for, from the text the file had when it was read, so no table of every key is needed
// to read them. Text is narrow (GBK).
class ConfigValues final {
 public:
  // Every key at its declared default; keys without a fixed default hold nothing.
  ConfigValues();
  // Every key as Config.ini holds it; missing keys and unparsable numbers give the defaults.
  static ConfigValues read(const IniFile& ini);

  bool flag(const ConfigEntry& key) const;
  long long number(const ConfigEntry& key) const;
  std::string text(const ConfigEntry& key) const;
  // False only for a key without a fixed default that the file did not hold.
  bool has(const ConfigEntry& key) const;

  void setFlag(const ConfigEntry& key, bool value);
  void setNumber(const ConfigEntry& key, long long value);
  void setText(const ConfigEntry& key, std::string value);

 private:
  struct Slot {
    const ConfigEntry* key = nullptr;
    std::string text;
    long long number = 0;
    bool has = false;
  };
  // The value of KEY: the one set, else the one the file gave, else the default.
  Slot value(const ConfigEntry& key) const;
  Slot& slot(const ConfigEntry& key);

  // What the file held when read (null: no file was read).
  std::shared_ptr<const IniValues> m_file;
  std::vector<Slot> m_set;
};

}  // namespace veltor
