#pragma once

// The automatic keyword fetch of the settings dialog, without its widgets: the address the user
// confirmed and the keywords read from the first tag of a page that mentions "keywords". Plain
// C++; runs on the fetching worker.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace veltor {

// The address to fetch: ANSWER trimmed; nullopt when it is seven characters or shorter (no more
// than the "http://" the box offers). ANSWER is narrow text.
std::optional<std::string> keywordPageAddress(std::string_view answer);

// The keywords of PAGE: the first match of <(.*?)keywords(.*?)> (letter case ignored) with the
// tag's own words and signs removed ("keywords", ">", "<", "meta", "name", the double quote,
// "content", "=", "/", in that order, each letter case ignored, blanks trimmed after each), read
// as comma text. Nullopt when no tag mentions "keywords" (also for an empty, failed page).
std::optional<std::vector<std::string>> MetaKeywords(std::u16string_view page);

}  // namespace veltor
