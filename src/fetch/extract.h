#pragma once

// Extraction helpers: pure functions over narrow (GBK) text. Positions count bytes; marker search
// is case-sensitive, never starts a match on the second byte of a GBK character, and takes the text
// to end at its first NUL byte.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace veltor {

// Byte offset of the first occurrence of NEEDLE in TEXT at or after FROM (FROM must be a character
// boundary), honouring GBK double-byte characters and stopping at the first NUL; npos when absent.
std::size_t FindMarker(std::string_view text, std::string_view needle, std::size_t from = 0);

// The text between the first START and the next END after it; "Not Found!" when START is absent
// or empty; empty when END does not follow.
std::string TextBetween(std::string_view text, std::string_view start, std::string_view end);

// As TextBetween with "," "约" " " "<b>" "</b>" "繁体" removed (ASCII case ignored); "X" when
// either marker is missing.
std::string CountBetween(std::string_view text, std::string_view start, std::string_view end);

// TEXT with every occurrence of NEEDLE that begins on a character taken out (case-sensitive).
std::string RemoveMarker(std::string_view text, std::string_view needle);

std::string BaiduCount(std::string_view page);
std::string GoogleCount(std::string_view page);

// Removes CR, LF, tab, space and every tag; empty when an unclosed "<img" remains.
std::string StripTags(std::string_view text);

// Writes "*#%<>+ []", bytes below 0x20 and above 0x7F as %XX (upper-case hex).
std::string PercentEncode(std::string_view text);

// TEXT as a form value: every byte but letters, digits and "-._~" as %XX, so "&", "=" and "+"
// stay inside their field.
std::string FormValue(std::string_view text);

// The PageRank toolbar request for DATA on the service at HOST (scheme and host, no path).
std::string PageRankUrl(std::string_view host, std::string_view data);
// The check value of that request: "8" followed by the hash in lower-case hex.
std::string PageRankCheck(std::string_view data);
// The rank in a toolbar reply: PREFIX (ASCII case ignored), a number from 0 to MAX and at most a
// line end ("Rank_1:1:5\n" of the prefix "Rank_1:1:" gives "5", "Rank_1:1:10\n" gives "10"); "X"
// otherwise.
std::string PageRankValue(std::string_view reply, std::string_view prefix, int max = 10);

// TEXT (what CountBetween gave) as a count: its digits once blanks are out, when digits are all
// that is left and, with MAX of 0 or more, the number is at most MAX; nullopt otherwise (mark-up,
// words, an empty text).
std::optional<std::string> CountValue(std::string_view text, int max = -1);
// TEXT as a date ("2012-3-5", "2012-03-05", "2012年3月5日"), blanks around it taken out; nullopt
// for anything else or a month or day out of its range.
std::optional<std::string> DateValue(std::string_view text);

}  // namespace veltor
