/*
 * Lists the frame's own keys, merges them with the keys that features declare into the order they
 * are written at close, and works out each key's value for ConfigValues. A value comes from three
 * layers. A slot the program set comes first, then the text the file held when it was read, then
 * the declared default. The file is consulted on every read that has no set slot and is never
 * copied into slots. The first setter call for a key creates its slot, and from then on the file
 * no longer decides that key.
 */
#include "config/config_layout.h"

#include "platform/charset.h"
#include "platform/ini_file.h"

#include <algorithm>
#include <cassert>

namespace veltor {
namespace {

// Pointers to the ConfigKey members in declaration order. frameConfigKeys returns a span over this
// array, which lives as long as the program.
constexpr std::array<const ConfigEntry*, 14> kFrameKeys = {&ConfigKey::Version,
                                                           &ConfigKey::DefaultDomainGroup,
                                                           &ConfigKey::DefaultKeywordGroup,
                                                           &ConfigKey::CloseMode,
                                                           &ConfigKey::CloseModeRem,
                                                           &ConfigKey::SeBaidu,
                                                           &ConfigKey::SeGoogle,
                                                           &ConfigKey::SeYahoo,
                                                           &ConfigKey::SeSogou,
                                                           &ConfigKey::SeSoso,
                                                           &ConfigKey::SeBing,
                                                           &ConfigKey::SeYoudao,
                                                           &ConfigKey::SeAlexa,
                                                           &ConfigKey::BSpeed};

}  // namespace

ConfigKeys frameConfigKeys() { return kFrameKeys; }

std::vector<const ConfigEntry*> saveAtCloseOrder(std::span<const ConfigKeys> groups) {
  std::vector<const ConfigEntry*> order;
  // Keys are compared by address, so a key handed in twice (by the frame and a group, or by two
  // groups) is kept once, at its first place. Keys with save place 0 are left out.
  auto add = [&order](ConfigKeys keys) {
    for (const ConfigEntry* key : keys)
      if (key->savedAtClose() && std::find(order.begin(), order.end(), key) == order.end())
        order.push_back(key);
  };
  add(kFrameKeys);
  for (ConfigKeys keys : groups) add(keys);
  // The stable sort keeps insertion order among equal places: frame keys first, then GROUPS in
  // their order. For example, a feature key with place 10 lands after Version, which also has
  // place 10.
  std::stable_sort(order.begin(), order.end(), [](const ConfigEntry* a, const ConfigEntry* b) {
    return a->savePlace < b->savePlace;
  });
  return order;
}

ConfigValues::ConfigValues() = default;

ConfigValues ConfigValues::read(const IniFile& ini) {
  ConfigValues values;
  values.m_file = ini.readAll();
  return values;
}

// Builds a copy on each call. m_set is scanned linearly, so the cost grows with the number of keys
// the program has set.
ConfigValues::Slot ConfigValues::value(const ConfigEntry& key) const {
  for (const Slot& s : m_set)
    if (s.key == &key) return s;
  Slot s;
  s.key = &key;
  // A Fixed key starts with its default. None and Screen keys start with has false and can only
  // gain a value from the file.
  s.has = key.defaultKind == ConfigDefault::Fixed;
  if (s.has) {
    // Text defaults are declared in UTF-8 and handed out in GBK, like every text read from the
    // file.
    if (key.type == ConfigType::Text)
      s.text = gbk(key.textDefault);
    else
      s.number = key.numberDefault;
  }
  // A default-constructed ConfigValues has no file, so its reads stop here with the default.
  if (!m_file) return s;
  if (key.defaultKind != ConfigDefault::Fixed) {
    // A non-Fixed key absent from the file keeps has false, so saveAtClose does not write it.
    if (!m_file->valueExists(key.section, key.key)) return s;
    s.has = true;
  }
  switch (key.type) {
    case ConfigType::Text:
      s.text = m_file->readString(key.section, key.key, s.text);
      break;
    case ConfigType::Integer:
      // Fixed integers fall back to their default. The other integers below use the parse result
      // itself, so an unparsable value also keeps saveAtClose from writing the key.
      if (key.defaultKind == ConfigDefault::Fixed) {
        s.number = m_file->readInteger(key.section, key.key, s.number);
      } else {
        // A value that is not a number counts as no value: the screen gives the default.
        const std::optional<long long> number = m_file->integer(key.section, key.key);
        s.has = number.has_value();
        s.number = number.value_or(0);
      }
      break;
    case ConfigType::Bool:
      // The current number, default or 0, is the fallback when the text is not a boolean.
      s.number = m_file->readBool(key.section, key.key, s.number != 0) ? 1 : 0;
      break;
  }
  return s;
}

// Finds or appends the key's slot. A new slot holds nothing until the calling setter fills it and
// sets has. The returned reference is valid only until the next append to m_set.
ConfigValues::Slot& ConfigValues::slot(const ConfigEntry& key) {
  for (Slot& s : m_set)
    if (s.key == &key) return s;
  m_set.push_back(Slot{&key, {}, 0, false});
  return m_set.back();
}

bool ConfigValues::flag(const ConfigEntry& key) const {
  assert(key.type == ConfigType::Bool);
  return value(key).number != 0;
}

long long ConfigValues::number(const ConfigEntry& key) const {
  assert(key.type == ConfigType::Integer);
  return value(key).number;
}

std::string ConfigValues::text(const ConfigEntry& key) const {
  assert(key.type == ConfigType::Text);
  return value(key).text;
}

bool ConfigValues::has(const ConfigEntry& key) const { return value(key).has; }

void ConfigValues::setFlag(const ConfigEntry& key, bool value) {
  assert(key.type == ConfigType::Bool);
  Slot& s = slot(key);
  s.number = value ? 1 : 0;
  s.has = true;
}

void ConfigValues::setNumber(const ConfigEntry& key, long long value) {
  assert(key.type == ConfigType::Integer);
  Slot& s = slot(key);
  s.number = value;
  s.has = true;
}

void ConfigValues::setText(const ConfigEntry& key, std::string value) {
  assert(key.type == ConfigType::Text);
  Slot& s = slot(key);
  s.text = std::move(value);
  s.has = true;
}

}  // namespace veltor
