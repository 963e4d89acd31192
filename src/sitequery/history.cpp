#include "sitequery/history.h"

#include "platform/charset.h"
#include "platform/idn.h"
#include "platform/ini_file.h"

namespace veltor {

const std::vector<std::string>& historyHeader() {
  static const std::vector<std::string> header = [] {
    std::vector<std::string> h;
    for (const char* text : {"日期", "百度", "反链", "谷歌", "反链", "雅虎", "反链", "搜狗", "反链",
                             "SOSO", "反链", "必应", "反链", "有道", "反链", "Alexa", "百度快照"})
      h.push_back(gbk(text));
    return h;
  }();
  return header;
}

const std::vector<int>& historyColumnWidths() {
  static const std::vector<int> widths = {61, 37, 36, 36, 31, 31, 31, 31, 31,
                                          31, 31, 31, 31, 31, 31, 47, 61};
  return widths;
}

bool historyListMatches(const std::vector<std::string>& list, std::string_view text) {
  if (text.empty()) return false;
  std::string joined;
  for (const auto& entry : list) {
    joined += entry;
    joined += "\r\n";
  }
  return joined.find(text) != std::string::npos;
}

namespace {

// A name the INI store's own matching (ASCII letters without regard to case) may not find under
// another spelling: one in its own script, or an "xn--" form.
bool mayBeInternational(std::string_view name) {
  for (char c : name)
    if (static_cast<unsigned char>(c) >= 0x80) return true;
  return asciiLower(name).find("xn--") != std::string::npos;
}

}  // namespace

std::string historySection(const std::filesystem::path& historyFile, std::string_view domain) {
  if (!mayBeInternational(domain)) return std::string(domain);
  const std::string wanted = asciiDomainForm(narrowToUtf8(domain));
  for (const std::string& section : IniFile(historyFile).readSections()) {
    if (mayBeInternational(section) && asciiDomainForm(narrowToUtf8(section)) == wanted)
      return section;
  }
  return std::string(domain);
}

std::vector<HistoryRow> readDomainHistory(const std::filesystem::path& historyFile,
                                          std::string_view domain) {
  std::vector<HistoryRow> rows;
  if (domain.empty()) return rows;
  // Scanned, not held: the file grows by a record per domain and query, over years.
  auto records = IniFile(historyFile).scanSectionValues(historySection(historyFile, domain));
  rows.reserve(records.size());
  for (auto it = records.rbegin(); it != records.rend(); ++it)
    rows.push_back(historyRow(std::move(it->first), it->second));
  return rows;
}

}  // namespace veltor
