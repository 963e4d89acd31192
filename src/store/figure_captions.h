#pragma once

// What the user calls each figure the store records: the lookups are the features' own names
// ("s_bd", "rank.bd", "link.bdsnapshot"), which only veltor-cli's machine output shows; every
// text a person reads (alerts, the changes view, 监控中心) says the caption of the panel the figure
// comes from. Texts are UTF-8.

#include <string>
#include <string_view>

namespace veltor {

// "百度收录", "百度快照日期", "关键词排名（百度）"; a lookup the program does not record is
// given back as it is.
std::string figureCaption(std::string_view lookup);

// The engine or service whose page gave the figure ("百度", "谷歌", "Alexa"), so that one
// service's outage is told once; empty when the figure is not tied to one.
std::string figureService(std::string_view lookup);

// Whether the figure is a position (1 is the best), not a count.
bool isPositionFigure(std::string_view lookup);

}  // namespace veltor
