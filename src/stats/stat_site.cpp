#include "stats/stat_site.h"

#include "config/config_layout.h"
#include "platform/comma_text.h"
#include "platform/ini_file.h"

#include <charconv>

namespace veltor {
namespace {

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

bool sameNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i];
    char y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

}  // namespace

ScrambleKey defaultScrambleKey() { return {0x5A, 0x3C, 0x96, 0xE1, 0x27, 0xB4, 0x4D, 0x8F}; }

std::optional<ScrambleKey> parseScrambleKey(std::string_view text) {
  if (text.size() != 16) return std::nullopt;
  ScrambleKey key{};
  for (std::size_t i = 0; i < key.size(); ++i) {
    const int high = hexDigit(text[2 * i]);
    const int low = hexDigit(text[2 * i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    key[i] = static_cast<unsigned char>(high * 16 + low);
  }
  return key;
}

ScrambleKey readScrambleKey(const IniFile& config) {
  const std::string text = config.readString(kScrambleKeySection, kScrambleKeyName, "");
  return parseScrambleKey(text).value_or(defaultScrambleKey());
}

std::string ScrambleText(std::string_view plain, const ScrambleKey& key) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(plain.size() * 2);
  for (std::size_t i = 0; i < plain.size(); ++i) {
    const auto byte =
        static_cast<unsigned char>(static_cast<unsigned char>(plain[i]) ^ key[i % key.size()]);
    out.push_back(kDigits[byte >> 4]);
    out.push_back(kDigits[byte & 0x0F]);
  }
  return out;
}

std::string UnscrambleText(std::string_view text, const ScrambleKey& key) {
  std::string out;
  out.reserve(text.size() / 2);
  for (std::size_t i = 0; i < text.size() / 2; ++i) {
    const int high = hexDigit(text[2 * i]);
    const int low = hexDigit(text[2 * i + 1]);
    const int value = high < 0 || low < 0 ? 0 : high * 16 + low;
    out.push_back(static_cast<char>(static_cast<unsigned char>(value) ^ key[i % key.size()]));
  }
  return out;
}

std::string statRecordText(const StatRecord& record) {
  return std::to_string(record.provider) + "," + record.id + "," + record.password;
}

StatRecord parseStatRecord(std::string_view plain) {
  const std::vector<std::string> items = splitCommaText(plain);
  if (items.empty()) return StatRecord{};
  StatRecord record;
  int provider = kNoProvider;
  const std::string& first = items[0];
  const auto [end, error] = std::from_chars(first.data(), first.data() + first.size(), provider);
  record.provider = error == std::errc() && end == first.data() + first.size() &&
                            (provider == kProvider51La || provider == kProviderCnzz)
                        ? provider
                        : kNoProvider;
  record.id = items.size() > 1 ? items[1] : std::string();
  record.password = items.size() > 2 ? items[2] : std::string();
  return record;
}

StatSites::StatSites(std::filesystem::path folder)
    : m_config(std::move(folder) / kConfigFileName) {}

bool StatSites::configExists() const { return IniFile(m_config).exists(); }

std::vector<std::string> StatSites::names() const {
  return IniFile(m_config).readSection(kStatSitesSection);
}

std::optional<std::string> StatSites::find(std::string_view name) const {
  for (std::string& stored : names()) {
    if (sameNoCase(stored, name)) return std::move(stored);
  }
  return std::nullopt;
}

StatRecord StatSites::read(std::string_view name) const {
  const IniFile ini(m_config);
  if (name.empty()) return StatRecord{};
  const std::string value = ini.readString(kStatSitesSection, name, "");
  return parseStatRecord(UnscrambleText(value, readScrambleKey(ini)));
}

WriteResult StatSites::save(std::string_view name, const StatRecord& record,
                            std::string_view replacing) {
  IniFile ini(m_config, 0600);
  const ScrambleKey key = readScrambleKey(ini);
  return ini.update([&](IniFile::Editor& editor) {
    if (!replacing.empty()) editor.deleteKey(kStatSitesSection, replacing);
    editor.writeString(kStatSitesSection, name, ScrambleText(statRecordText(record), key));
  });
}

WriteResult StatSites::remove(std::string_view name) {
  return IniFile(m_config, 0600).deleteKey(kStatSitesSection, name);
}

}  // namespace veltor
