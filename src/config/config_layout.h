#pragma once

// The complete layout of Config.ini as one typed table: every fixed key with its section, type
// and default, and the order of the save at close. Plain C++, so the window and veltor-cli read
// the same keys the same way. The group sections (Domain, Keyword, MyStat) have one key per
// group or site and are named by the constants below.

#include "platform/ini_file.h"

#include <array>
#include <cstddef>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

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
  Fixed,   // the table's value
  None,    // no default (Default/Version)
  Screen,  // computed from the screen (the floating window's place)
};

enum class ConfigKey : std::size_t {
  // [Default]
  Version,
  DefaultDomainGroup,
  DefaultKeywordGroup,
  MyStat,
  CloseMode,
  CloseModeRem,
  // [Indexed]
  IsslSave,
  SeBaidu,
  SeGoogle,
  SeYahoo,
  SeSogou,
  SeSoso,
  SeBing,
  SeYoudao,
  SeAlexa,
  BSpeed,
  // [KeywordRank]
  KwpBd,
  KwpGg,
  KwpYh,
  KwpSg,
  KwpSs,
  KwpBy,
  KwpYd,
  // [PageRank]
  Truth,
  // [Digword]
  DigFilter,
  DigKeyin,
  DigKeyin2,
  DigSbd,
  DigSgg,
  DigSsg,
  DigSss,
  DigStb,
  DigSpeed,
  // [LinkCheck]
  LinkBaidu,
  LinkBaiduKey,
  LinkGoogle,
  LinkPageRank,
  LinkAlexa,
  // [StatMon]
  StatRun,
  StatInterval,
  StatFTop,
  StatFLeft,
  Count
};

inline constexpr std::size_t kConfigKeyCount = static_cast<std::size_t>(ConfigKey::Count);

struct ConfigEntry {
  ConfigKey id;
  std::string_view section;
  std::string_view key;
  ConfigType type;
  ConfigDefault defaultKind;
  std::string_view textDefault;  // UTF-8; Text keys
  long long numberDefault;       // Integer keys; 0 or 1 for Bool keys
  bool savedAtClose;
};

// Every fixed key, indexed by ConfigKey.
std::span<const ConfigEntry> configLayout();
const ConfigEntry& configEntry(ConfigKey key);

// The keys written when the main window closes, in the order they are written.
std::span<const ConfigKey> saveAtCloseOrder();

// The eight engine switches in the order of the site query's EngineEnabled.
inline constexpr std::array<ConfigKey, 8> kEngineSwitchKeys = {
    ConfigKey::SeBaidu, ConfigKey::SeGoogle, ConfigKey::SeYahoo,  ConfigKey::SeSogou,
    ConfigKey::SeSoso,  ConfigKey::SeBing,   ConfigKey::SeYoudao, ConfigKey::SeAlexa};

// The values of every fixed key: read from Config.ini with the table's defaults, changed by the
// panels, written back by the save at close. Text is narrow (GBK).
class ConfigValues final {
 public:
  // Every key at its table default; keys without a fixed default hold nothing.
  ConfigValues();
  // Every key as Config.ini holds it; missing keys and unparsable numbers give the defaults.
  static ConfigValues read(const IniFile& ini);

  bool flag(ConfigKey key) const;
  long long number(ConfigKey key) const;
  const std::string& text(ConfigKey key) const;
  // False only for a key without a fixed default that the file did not hold.
  bool has(ConfigKey key) const;

  void setFlag(ConfigKey key, bool value);
  void setNumber(ConfigKey key, long long value);
  void setText(ConfigKey key, std::string value);

 private:
  struct Slot {
    std::string text;
    long long number = 0;
    bool has = false;
  };
  Slot& slot(ConfigKey key, ConfigType type);
  const Slot& slot(ConfigKey key, ConfigType type) const;

  std::array<Slot, kConfigKeyCount> m_slots;
};

}  // namespace veltor
