#include "config/config_layout.h"

#include "platform/charset.h"
#include "platform/ini_file.h"

#include <cassert>
#include <limits>

namespace veltor {
namespace {

using enum ConfigKey;
using enum ConfigType;

constexpr ConfigEntry text(ConfigKey id, std::string_view section, std::string_view key,
                           std::string_view fallback, bool atClose = false) {
  return {id, section, key, Text, ConfigDefault::Fixed, fallback, 0, atClose};
}
constexpr ConfigEntry integer(ConfigKey id, std::string_view section, std::string_view key,
                              long long fallback) {
  return {id, section, key, Integer, ConfigDefault::Fixed, {}, fallback, false};
}
constexpr ConfigEntry boolean(ConfigKey id, std::string_view section, std::string_view key,
                              bool fallback, bool atClose) {
  return {id, section, key, Bool, ConfigDefault::Fixed, {}, fallback ? 1 : 0, atClose};
}
constexpr ConfigEntry screenPlace(ConfigKey id, std::string_view key) {
  return {id, "StatMon", key, Integer, ConfigDefault::Screen, {}, 0, true};
}

constexpr bool kAtClose = true;
constexpr bool kByFeature = false;

constexpr std::array<ConfigEntry, kConfigKeyCount> kLayout = {{
    {Version, "Default", "Version", Text, ConfigDefault::None, {}, 0, kAtClose},
    text(DefaultDomainGroup, "Default", "Domain", "Domain"),
    text(DefaultKeywordGroup, "Default", "Keyword", "默认"),
    text(MyStat, "Default", "MyStat", "", kAtClose),
    integer(CloseMode, "Default", "Close_Mode", 0),
    integer(CloseModeRem, "Default", "Close_Mode_Rem", 0),

    boolean(IsslSave, "Indexed", "isslSave_Checked", false, kAtClose),
    boolean(SeBaidu, "Indexed", "Se_Baidu", true, kByFeature),
    boolean(SeGoogle, "Indexed", "Se_Google", true, kByFeature),
    boolean(SeYahoo, "Indexed", "Se_Yahoo", true, kByFeature),
    boolean(SeSogou, "Indexed", "Se_Sogou", true, kByFeature),
    boolean(SeSoso, "Indexed", "Se_Soso", true, kByFeature),
    boolean(SeBing, "Indexed", "Se_Bing", true, kByFeature),
    boolean(SeYoudao, "Indexed", "Se_Youdao", true, kByFeature),
    boolean(SeAlexa, "Indexed", "Se_Alexa", true, kByFeature),
    integer(BSpeed, "Indexed", "BSpeed", 200),

    boolean(KwpBd, "KeywordRank", "kwp_bd_Checked", true, kAtClose),
    boolean(KwpGg, "KeywordRank", "kwp_gg_Checked", true, kAtClose),
    boolean(KwpYh, "KeywordRank", "kwp_yh_Checked", false, kAtClose),
    boolean(KwpSg, "KeywordRank", "kwp_sg_Checked", false, kAtClose),
    boolean(KwpSs, "KeywordRank", "kwp_ss_Checked", false, kAtClose),
    boolean(KwpBy, "KeywordRank", "kwp_by_Checked", false, kAtClose),
    boolean(KwpYd, "KeywordRank", "kwp_yd_Checked", false, kAtClose),

    boolean(Truth, "PageRank", "truth_Checked", false, kAtClose),

    boolean(DigFilter, "Digword", "filter_Checked", false, kAtClose),
    boolean(DigKeyin, "Digword", "keyin_Checked", false, kAtClose),
    boolean(DigKeyin2, "Digword", "keyin2_Checked", false, kAtClose),
    boolean(DigSbd, "Digword", "sbd_Checked", true, kAtClose),
    boolean(DigSgg, "Digword", "sgg_Checked", false, kAtClose),
    boolean(DigSsg, "Digword", "ssg_Checked", false, kAtClose),
    boolean(DigSss, "Digword", "sss_Checked", false, kAtClose),
    boolean(DigStb, "Digword", "stb_Checked", false, kAtClose),
    text(DigSpeed, "Digword", "speed", "188", kAtClose),

    boolean(LinkBaidu, "LinkCheck", "baidu_Checked", true, kAtClose),
    boolean(LinkBaiduKey, "LinkCheck", "baidukey_Checked", true, kAtClose),
    boolean(LinkGoogle, "LinkCheck", "google_Checked", true, kAtClose),
    boolean(LinkPageRank, "LinkCheck", "pagerank_Checked", true, kAtClose),
    boolean(LinkAlexa, "LinkCheck", "alexa_Checked", true, kAtClose),

    {StatRun, "StatMon", "Run", Bool, ConfigDefault::Fixed, {}, 1, kByFeature},
    integer(StatInterval, "StatMon", "Interval", 2),
    screenPlace(StatFTop, "FTop"),
    screenPlace(StatFLeft, "FLeft"),
}};

constexpr bool layoutIsIndexed() {
  for (std::size_t i = 0; i < kLayout.size(); ++i) {
    if (static_cast<std::size_t>(kLayout[i].id) != i) return false;
  }
  return true;
}
static_assert(layoutIsIndexed(), "the layout table must list the keys in ConfigKey order");

// The order of the save at close; Digword's booleans go in this order, not in table order.
constexpr std::array kSaveOrder = {
    Version,      IsslSave,  KwpBd,    KwpGg,     KwpYh,     KwpSg,        KwpSs,
    KwpBy,        KwpYd,     Truth,    DigKeyin,  DigKeyin2, DigSbd,       DigSgg,
    DigSss,       DigSsg,    DigStb,   DigFilter, LinkBaidu, LinkBaiduKey, LinkGoogle,
    LinkPageRank, LinkAlexa, DigSpeed, MyStat,    StatFTop,  StatFLeft,
};

constexpr bool saveOrderCoversAtCloseKeys() {
  std::size_t atClose = 0;
  for (const auto& entry : kLayout) atClose += entry.savedAtClose ? 1 : 0;
  if (atClose != kSaveOrder.size()) return false;
  for (ConfigKey key : kSaveOrder) {
    if (!kLayout[static_cast<std::size_t>(key)].savedAtClose) return false;
  }
  return true;
}
static_assert(saveOrderCoversAtCloseKeys(), "every key saved at close is written once");

}  // namespace

std::span<const ConfigEntry> configLayout() { return kLayout; }

const ConfigEntry& configEntry(ConfigKey key) { return kLayout.at(static_cast<std::size_t>(key)); }

std::span<const ConfigKey> saveAtCloseOrder() { return kSaveOrder; }

ConfigValues::ConfigValues() {
  for (const ConfigEntry& entry : kLayout) {
    Slot& s = m_slots[static_cast<std::size_t>(entry.id)];
    s.has = entry.defaultKind == ConfigDefault::Fixed;
    if (!s.has) continue;
    if (entry.type == Text) {
      s.text = gbk(entry.textDefault);
    } else {
      s.number = entry.numberDefault;
    }
  }
}

ConfigValues ConfigValues::read(const IniFile& ini) {
  ConfigValues values;
  for (const ConfigEntry& entry : kLayout) {
    Slot& s = values.m_slots[static_cast<std::size_t>(entry.id)];
    if (entry.defaultKind != ConfigDefault::Fixed) {
      if (!ini.valueExists(entry.section, entry.key)) continue;
      s.has = true;
    }
    switch (entry.type) {
      case Text:
        s.text = ini.readString(entry.section, entry.key, s.text);
        break;
      case Integer:
        if (entry.defaultKind == ConfigDefault::Fixed) {
          s.number = ini.readInteger(entry.section, entry.key, s.number);
        } else {
          // A value that is not a number counts as no value: the screen gives the default.
          constexpr long long kMissing = std::numeric_limits<long long>::min();
          s.number = ini.readInteger(entry.section, entry.key, kMissing);
          s.has = s.number != kMissing;
          if (!s.has) s.number = 0;
        }
        break;
      case Bool:
        s.number = ini.readBool(entry.section, entry.key, s.number != 0) ? 1 : 0;
        break;
    }
  }
  return values;
}

ConfigValues::Slot& ConfigValues::slot(ConfigKey key, ConfigType type) {
  assert(configEntry(key).type == type);
  (void)type;
  return m_slots.at(static_cast<std::size_t>(key));
}

const ConfigValues::Slot& ConfigValues::slot(ConfigKey key, ConfigType type) const {
  assert(configEntry(key).type == type);
  (void)type;
  return m_slots.at(static_cast<std::size_t>(key));
}

bool ConfigValues::flag(ConfigKey key) const { return slot(key, Bool).number != 0; }

long long ConfigValues::number(ConfigKey key) const { return slot(key, Integer).number; }

const std::string& ConfigValues::text(ConfigKey key) const { return slot(key, Text).text; }

bool ConfigValues::has(ConfigKey key) const {
  return m_slots.at(static_cast<std::size_t>(key)).has;
}

void ConfigValues::setFlag(ConfigKey key, bool value) {
  Slot& s = slot(key, Bool);
  s.number = value ? 1 : 0;
  s.has = true;
}

void ConfigValues::setNumber(ConfigKey key, long long value) {
  Slot& s = slot(key, Integer);
  s.number = value;
  s.has = true;
}

void ConfigValues::setText(ConfigKey key, std::string value) {
  Slot& s = slot(key, Text);
  s.text = std::move(value);
  s.has = true;
}

}  // namespace veltor
