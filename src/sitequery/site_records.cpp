/*
 * Builds the site query's single recorded run named "site" once and hands it out by reference,
 * both directly and wrapped in the feature's list of runs. Each entry pairs a result label with a
 * description, its kind (Count, Text or Rank) and an engine code.
 */
#include "sitequery/site_records.h"

namespace veltor {

const RecordedRun& siteRecords() {
  using enum RecordedKind;
  // A function-local static is built on the first call only, with thread-safe initialisation, and
  // lives until the program ends, so the returned reference never dangles.
  static const RecordedRun run = {
      "site",
      {
          {"s_bd", "pages indexed by Baidu", Count, "bd"},
          {"s_gg", "pages indexed by Google", Count, "gg"},
          {"s_yh", "pages indexed by Yahoo", Count, "yh"},
          {"s_sg", "pages indexed by Sogou", Count, "sg"},
          {"s_ss", "pages indexed by Soso", Count, "ss"},
          {"s_by", "pages indexed by Bing", Count, "by"},
          {"s_yd", "pages indexed by Youdao", Count, "yd"},
          {"sl_bd", "pages linking to the domain on Baidu", Count, "bd"},
          {"sl_gg", "pages linking to the domain on Google", Count, "gg"},
          {"sl_yh", "pages linking to the domain on Yahoo", Count, "yh"},
          {"sl_sg", "pages linking to the domain on Sogou", Count, "sg"},
          {"sl_ss", "pages linking to the domain on Soso", Count, "ss"},
          {"sl_by", "pages linking to the domain on Bing", Count, "by"},
          {"sl_yd", "pages linking to the domain on Youdao", Count, "yd"},
          {"out_bdcache", "date of Baidu's snapshot of the home page", Text, "bd"},
          {"bdsite", "whether the home page is Baidu's first site: result", Text, "bd"},
          {"bdr", "pages Baidu indexed in the last day", Count, "bd"},
          {"bdz", "pages Baidu indexed in the last week", Count, "bd"},
          {"bdy", "pages Baidu indexed in the last month", Count, "bd"},
          {"out_pr", "PageRank", Rank, "gg"},
          {"out_sgrank", "Sogou rank", Rank, "sg"},
          {"out_alexa", "Alexa rank", Rank, "alexa"},
      }};
  // Every caller gets this same object; nothing copies or changes it.
  return run;
}

namespace sitequery {
// The feature has one run, so the list holds exactly this one element.
RecordedRuns recordedRuns() { return {siteRecords()}; }
}  // namespace sitequery

}  // namespace veltor
