/*
 * Converts between the 16 fields of a history record and its stored text, and brings records of
 * earlier layouts up to 16 fields. Splitting treats "/" and "|" alike, so only the field count
 * shows a record's layout. historyRow splits, repairs, then pads or cuts the fields to the grid's
 * 16 cells.
 */
#include "core/history_record.h"

namespace veltor {
namespace {

constexpr std::string_view kOff = "--";
// The shortest record the repair applies to: the seven insertions need at least 6 fields.
constexpr std::size_t kShortestRepairable = 6;

}  // namespace

const std::array<std::string_view, kHistoryFieldCount>& historyFieldLookups() {
  static constexpr std::array<std::string_view, kHistoryFieldCount> kLookups = {
      "s_bd", "sl_bd", "s_gg", "sl_gg", "s_yh", "sl_yh", "s_sg",      "sl_sg",
      "s_ss", "sl_ss", "s_by", "sl_by", "s_yd", "sl_yd", "out_alexa", "out_bdcache"};
  return kLookups;
}

std::string joinHistoryRecord(const std::array<std::string, kHistoryFieldCount>& fields) {
  // The engines' pairs are the fields before the Alexa rank.
  constexpr std::size_t kPaired = 14;
  std::string record = fields[0];
  for (std::size_t i = 1; i < fields.size(); ++i) {
    // Odd indices below 14 get "/", so fields 0/1 through 12/13 form the engine pairs, and 14 and
    // 15 follow after "|".
    record += i % 2 == 1 && i < kPaired ? "/" : "|";
    record += fields[i];
  }
  return record;
}

std::vector<std::string> splitHistoryRecord(std::string_view value) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  for (;;) {
    // An empty value gives one empty field, and "a|" gives two fields.
    const std::size_t cut = value.find_first_of("/|", start);
    if (cut == std::string_view::npos) {
      fields.emplace_back(value.substr(start));
      return fields;
    }
    fields.emplace_back(value.substr(start, cut - start));
    start = cut + 1;
  }
}

void repairHistoryFields(std::vector<std::string>& fields) {
  if (fields.size() >= kHistoryFieldCount || fields.size() < kShortestRepairable) return;
  fields.emplace_back(kOff);
  if (fields.size() >= kHistoryFieldCount) return;
  // Each insertion shifts the fields after it. An 8-field record (c1..c7, rank) becomes 9 after
  // the append, then 16 as c1,--,…,c7,--,rank,--. A 6-field record reaches only 14 and is padded
  // below.
  for (std::size_t at = 1; at <= 13; at += 2)
    fields.insert(fields.begin() + static_cast<std::ptrdiff_t>(at), std::string(kOff));
}

HistoryRow historyRow(std::string date, std::string_view value) {
  std::vector<std::string> fields = splitHistoryRecord(value);
  const bool unrepairable = fields.size() < kShortestRepairable;
  repairHistoryFields(fields);
  // Repaired records are padded with empty cells and records below 6 fields with "--". resize also
  // drops any fields beyond 16.
  fields.resize(kHistoryFieldCount, unrepairable ? std::string(kOff) : std::string());
  return HistoryRow{std::move(date), std::move(fields)};
}

}  // namespace veltor
