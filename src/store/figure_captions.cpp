/*
 * Gives the caption a user reads for a figure's lookup, and the engine or service whose page gave
 * it. A lookup listed in kFixed takes its caption and service from there. Otherwise a lookup made
 * of "s_", "sl_" or "rank." and a code in kEngines gets a caption and service built from the
 * engine's name. A lookup matching neither comes back as its own caption, with no service.
 */
#include "store/figure_captions.h"

#include <array>

namespace veltor {
namespace {

struct Engine {
  std::string_view code;
  std::string_view name;
};
// The codes that follow the prefixes in engine figures' lookups, with the names the captions use.
constexpr std::array<Engine, 7> kEngines = {{{"bd", "百度"},
                                             {"gg", "谷歌"},
                                             {"yh", "雅虎"},
                                             {"sg", "搜狗"},
                                             {"ss", "搜搜"},
                                             {"by", "必应"},
                                             {"yd", "有道"}}};

// Empty for a code not in the table. engineAfter relies on that to refuse a lookup.
std::string_view engineName(std::string_view code) {
  for (const Engine& engine : kEngines)
    if (engine.code == code) return engine.name;
  return {};
}

struct Fixed {
  std::string_view lookup;
  std::string_view caption;
  std::string_view service;
};
// The captions of the panels' labels and grid headers.
constexpr std::array<Fixed, 27> kFixed = {{
    {"out_bdcache", "百度快照日期", "百度"},
    {"bdsite", "百度首页位置", "百度"},
    {"bdr", "百度近一天收录", "百度"},
    {"bdz", "百度近一周收录", "百度"},
    {"bdy", "百度近一月收录", "百度"},
    {"out_pr", "谷歌PR值", "谷歌"},
    {"out_sgrank", "搜狗评级", "搜狗"},
    {"out_alexa", "Alexa世界排名", "Alexa"},
    {"pagerank", "PR值", "谷歌"},
    {"weight.aizhan", "百度权重（爱站）", "爱站"},
    {"weight.chinaz", "百度权重（Chinaz）", "Chinaz"},
    {"weight.51la", "百度权重（51La）", "51La"},
    {"statPVTD", "今天PV", "统计"},
    {"statPVYD", "昨天PV", "统计"},
    {"statUVTD", "今天UV", "统计"},
    {"statUVYD", "昨天UV", "统计"},
    {"statIPTD", "今天IP", "统计"},
    {"statIPYD", "昨天IP", "统计"},
    {"link.back", "友链情况", ""},
    {"link.bd", "友链百度收录", "百度"},
    {"link.bdsnapshot", "友链百度快照", "百度"},
    {"link.bdfirst", "友链首页site", "百度"},
    {"link.pr", "友链PR", "谷歌"},
    {"link.gg", "友链谷歌收录", "谷歌"},
    {"link.alexa", "友链Alexa", "Alexa"},
    {"link.bdrank", "友链百度排名", "百度"},
    {"whois.expires", "域名到期时间", ""},
}};

// A linear search; null when the lookup is not listed.
const Fixed* fixedOf(std::string_view lookup) {
  for (const Fixed& fixed : kFixed)
    if (fixed.lookup == lookup) return &fixed;
  return nullptr;
}

// The engine code after PREFIX ("s_bd" → "bd"); empty when LOOKUP is not of that form.
std::string_view engineAfter(std::string_view lookup, std::string_view prefix) {
  // The whole rest of the lookup must be a known code, so "s_bd" gives "bd" but "s_bdx" gives
  // nothing.
  if (!lookup.starts_with(prefix)) return {};
  return engineName(lookup.substr(prefix.size())).empty() ? std::string_view{}
                                                          : lookup.substr(prefix.size());
}

}  // namespace

std::string figureCaption(std::string_view lookup) {
  // Listed lookups are checked first, so their captions win over any built from a prefix.
  if (const Fixed* fixed = fixedOf(lookup)) return std::string(fixed->caption);
  if (const auto code = engineAfter(lookup, "s_"); !code.empty())
    return std::string(engineName(code)) + "收录";
  if (const auto code = engineAfter(lookup, "sl_"); !code.empty())
    return std::string(engineName(code)) + "反向链接";
  // "rank.gg" gives "关键词排名（谷歌）".
  if (const auto code = engineAfter(lookup, "rank."); !code.empty())
    return "关键词排名（" + std::string(engineName(code)) + "）";
  return std::string(lookup);
}

std::string figureService(std::string_view lookup) {
  if (const Fixed* fixed = fixedOf(lookup)) return std::string(fixed->service);
  // Uses the same three prefixes as figureCaption, so a built caption and its service always name
  // the same engine.
  for (std::string_view prefix : {"s_", "sl_", "rank."})
    if (const auto code = engineAfter(lookup, prefix); !code.empty())
      return std::string(engineName(code));
  return {};
}

bool isPositionFigure(std::string_view lookup) {
  // Besides keyword ranks, the Alexa rank counts as a position.
  return lookup.starts_with("rank.") || lookup == "out_alexa";
}

}  // namespace veltor
