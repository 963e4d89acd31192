/*
 * Builds, stores and reads back the site-query cache. cacheRecord cleans each of a ValueBoard's 22
 * labelled values and joins them with "|". SiteCache stores one record per domain in the Result
 * section through IniFile, which it opens anew on each call. A record comes back through
 * splitCacheRecord, either into a board (applyCacheRecord) or into the grid table
 * (cachedResultsTable). cleanStoredValue keeps every field free of "|" and line breaks, which is
 * what lets a split give back the same field positions. foldIniName lets readAll match keys the
 * same way the INI store does.
 */
#include "sitequery/batch_cache.h"

#include "core/value_board.h"
#include "platform/charset.h"
#include "platform/ini_file.h"

#include <algorithm>
#include <unordered_map>

namespace veltor {
namespace {

constexpr std::string_view kResultSection = "Result";
constexpr std::uint32_t kNavy = 8388608;
constexpr std::uint32_t kMaroon = 128;

// GBK lead bytes run from 0x81 to 0xFE, and trail bytes from 0x40 to 0xFE except 0x7F. Trail bytes
// thus overlap ASCII letters and "|" (0x7C).
bool isGbkLead(unsigned char c) { return c >= 0x81 && c <= 0xFE; }
bool isGbkTrail(unsigned char c) { return c >= 0x40 && c <= 0xFE && c != 0x7F; }

}  // namespace

const std::string& homePlaceText(HomePlace place) {
  switch (place) {
    case HomePlace::First:
      return gbk("首页第一");
    case HomePlace::NotFirst:
      return gbk("首页不在第一");
    case HomePlace::Unknown:
      break;
  }
  // Unknown, and any value outside the enum, shows "X".
  static const std::string unknown = "X";
  return unknown;
}

std::uint32_t homePlaceColour(HomePlace place) {
  // Unknown is coloured like NotFirst.
  return place == HomePlace::First ? kNavy : kMaroon;
}

HomePlace storedHomePlace(std::string_view field) {
  // Only the two known words are compared, so "X" or any other text gives Unknown.
  for (const HomePlace place : {HomePlace::First, HomePlace::NotFirst})
    if (field == homePlaceText(place)) return place;
  return HomePlace::Unknown;
}

const std::vector<std::string>& cacheFieldLabels() {
  static const std::vector<std::string> labels = {
      "out_bdcache", "out_alexa", "out_pr", "out_sgrank", "s_bd", "sl_bd", "s_gg", "sl_gg",
      "s_yh",        "sl_yh",     "s_sg",   "sl_sg",      "s_ss", "sl_ss", "s_by", "sl_by",
      "s_yd",        "sl_yd",     "bdsite", "bdr",        "bdz",  "bdy"};
  return labels;
}

// Example: "a|b\r\n" with separators "|" gives "a b". A GBK pair whose trail byte is 0x7C becomes
// one "?" in place of both bytes.
std::string cleanStoredValue(std::string_view value, std::string_view separators) {
  const auto isSeparator = [&](char c) { return separators.find(c) != std::string_view::npos; };
  std::string clean;
  clean.reserve(std::min(value.size(), kMaxStoredValue));
  for (std::size_t i = 0; i < value.size(); ++i) {
    const auto c = static_cast<unsigned char>(value[i]);
    if (isGbkLead(c)) {
      // A lead byte without its trail would swallow the byte after it when read back.
      if (i + 1 >= value.size() || !isGbkTrail(static_cast<unsigned char>(value[i + 1]))) continue;
      // A two-byte character that does not fit ends the value whole, so the cut never splits a
      // character.
      if (clean.size() + 2 > kMaxStoredValue) break;
      const char trail = value[i + 1];
      if (isSeparator(trail)) {
        clean += '?';
      } else {
        clean += value[i];
        clean += trail;
      }
      ++i;
      continue;
    }
    if (c == '\r' || c == '\n') continue;  // the value must stay on its one line of the file
    if (clean.size() + 1 > kMaxStoredValue) break;
    clean +=
        (c < 0x20 || c == 0x7F || c == 0x80 || c == 0xFF || isSeparator(value[i])) ? ' ' : value[i];
  }
  return clean;
}

std::string cacheRecord(const ValueBoard& board) {
  std::string record;
  const auto& labels = cacheFieldLabels();
  for (std::size_t i = 0; i < labels.size(); ++i) {
    // A separator goes only between fields: 22 fields give 21 bars.
    if (i > 0) record += '|';
    record += cleanStoredValue(board.get(labels[i]), "|");
  }
  return record;
}

// Example: "a||b" gives "a", "", "b"; an empty value gives one empty field.
std::vector<std::string> splitCacheRecord(std::string_view value) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  for (;;) {
    const std::size_t bar = value.find('|', start);
    if (bar == std::string_view::npos) {
      fields.emplace_back(value.substr(start));
      return fields;
    }
    fields.emplace_back(value.substr(start, bar - start));
    start = bar + 1;
  }
}

void applyCacheRecord(ValueBoard& board, std::string_view value) {
  const std::vector<std::string> fields = splitCacheRecord(value);
  const auto& labels = cacheFieldLabels();
  for (std::size_t i = 0; i < labels.size() && i < fields.size(); ++i) {
    if (labels[i] == "bdsite") {
      // bdsite's colour is worked out from its stored words, since the record keeps no colour.
      board.set(labels[i], fields[i], homePlaceColour(storedHomePlace(fields[i])));
    } else {
      board.set(labels[i], fields[i]);
    }
  }
}

std::string foldIniName(std::string_view name) {
  std::string folded(name);
  for (std::size_t i = 0; i < folded.size(); ++i) {
    const auto c = static_cast<unsigned char>(folded[i]);
    if (isGbkLead(c)) {
      // Skipping the trail keeps a trail byte such as 0x41 from being lowered as "A". A lead byte
      // at the end moves i past the end, which ends the loop.
      ++i;  // the trail byte may look like a letter; it is part of the character
    } else if (c >= 'A' && c <= 'Z') {
      folded[i] = static_cast<char>(c + ('a' - 'A'));
    }
  }
  return folded;
}

SiteCache::SiteCache(std::filesystem::path file) : m_file(std::move(file)) {}

WriteResult SiteCache::reset(std::string_view started) {
  return IniFile(m_file).update([&](IniFile::Editor& editor) {
    // Clearing and writing CacheTime happen in one update, so the file never holds an empty cache
    // without its time.
    editor.clear();
    editor.writeString("Default", "CacheTime", started);
  });
}

WriteResult SiteCache::write(std::string_view domain, std::string_view record) {
  return IniFile(m_file).writeString(kResultSection, domain, record);
}

WriteResult SiteCache::write(const std::vector<std::pair<std::string, std::string>>& results) {
  return IniFile(m_file).update([&](IniFile::Editor& editor) {
    for (const auto& [domain, record] : results) editor.writeString(kResultSection, domain, record);
  });
}

std::string SiteCache::read(std::string_view domain) const {
  return IniFile(m_file).readString(kResultSection, domain, "");
}

std::vector<std::string> SiteCache::domains() const {
  return IniFile(m_file).readSection(kResultSection);
}

std::vector<std::string> SiteCache::readAll(const std::vector<std::string>& domains) const {
  std::unordered_map<std::string, std::string> byKey;
  for (auto& [key, value] : IniFile(m_file).readSectionValues(kResultSection))
    byKey.emplace(foldIniName(key), std::move(value));  // the first of duplicates wins
  std::vector<std::string> values;
  values.reserve(domains.size());
  for (const auto& domain : domains) {
    const auto it = byKey.find(foldIniName(domain));
    // A domain with no record gives an empty value, as read() does.
    values.push_back(it == byKey.end() ? std::string() : it->second);
  }
  return values;
}

CachedResultsTable cachedResultsTable(const std::vector<std::string>& domains,
                                      const std::vector<std::string>& values) {
  CachedResultsTable table;
  for (const char* heading :
       {"查询域名", "百度site", "百度快照", "Alexa", "谷歌PR",    "搜狗SR", "百度", "反链",
        "谷歌",     "反链",     "雅虎",     "反链",  "搜狗",      "反链",   "soso", "反链",
        "必应",     "反链",     "有道",     "反链",  "百度近1日", "近1周",  "近1月"})
    table.header.push_back(gbk(heading));
  // Every column defaults to 56 pixels; the first five are then widened or narrowed.
  table.widths.assign(table.header.size(), 56);
  table.widths[0] = 128;
  table.widths[1] = 65;
  table.widths[2] = table.widths[3] = 68;
  table.widths[4] = table.widths[5] = 38;

  table.rows.push_back(table.header);
  for (std::size_t i = 0; i < domains.size() && i < values.size(); ++i) {
    // Empty values are skipped, so the rows carry no gaps for uncached domains.
    if (values[i].empty()) continue;
    std::vector<std::string> fields = splitCacheRecord(values[i]);
    // Resizing pads a short record with empty fields and drops any past the 22nd.
    fields.resize(22);
    std::vector<std::string> row(table.header.size());
    row[0] = domains[i];
    // Fields 1 to 18 (snapshot, Alexa, PageRank, Sogou rank, the seven count pairs) fill columns
    // 2 to 19; the home-page field goes to column 1, Baidu's three periods to 20 to 22.
    for (std::size_t f = 0; f < 18; ++f) row[2 + f] = fields[f];
    row[1] = fields[18];
    for (std::size_t f = 19; f < 22; ++f) row[1 + f] = fields[f];
    table.rows.push_back(std::move(row));
  }
  // The table ends with one row of empty cells.
  table.rows.emplace_back(table.header.size());
  return table;
}

std::string siteReportText(const ValueBoard& board, std::string_view domain, std::string_view when,
                           std::string_view makerAddress) {
  const auto v = [&board](const char* label) { return board.get(label); };
  const std::string tab = "\t";
  const std::string& link = gbk("反链");
  const std::vector<std::string> lines = {
      gbk("有关") + std::string(domain) + gbk("的SEO数据"),
      gbk("查询时间:") + std::string(when),
      gbk("谷歌PR:") + v("out_pr"),
      gbk("Alexa排名:") + v("out_alexa"),
      gbk("搜狗评分:") + v("out_sgrank"),
      gbk("百度: 收录") + v("s_bd") + tab + link + v("sl_bd"),
      gbk("谷歌: 收录") + v("s_gg") + tab + link + v("sl_gg"),
      gbk("雅虎: 收录") + v("s_yh") + tab + link + v("sl_yh"),
      gbk("搜狗: 收录") + v("s_sg") + tab + link + v("sl_sg"),
      gbk("soso: 收录") + v("s_ss") + tab + link + v("sl_ss"),
      gbk("Bing: 收录") + v("s_by") + tab + link + v("sl_by"),
      gbk("有道: 收录") + v("s_yd") + tab + link + v("sl_yd"),
      gbk("以上数据通过Veltor查询(") + std::string(makerAddress) + ")",
  };
  std::string text;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // CR LF goes between lines, so the last line has none.
    if (i > 0) text += "\r\n";
    text += lines[i];
  }
  return text;
}

}  // namespace veltor
