// The extraction helpers over hostile pages: markers and text come from the input (a page, then
// after a NUL the start marker, then after another NUL the end marker).

#include "fetch/extract.h"

#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace veltor;
  const auto [page, markers] = fuzz::splitAtNul(fuzz::asText(data, size));
  const auto [start, end] = fuzz::splitAtNul(markers);

  const std::size_t at = FindMarker(page, start);
  if (at != std::string_view::npos && at + start.size() > page.size())
    fuzz::fail("marker past end");
  const std::string between = TextBetween(page, start, end);
  if (between != "Not Found!" && between.size() > page.size()) fuzz::fail("text longer than page");
  (void)CountBetween(page, start, end);
  (void)BaiduCount(page);
  (void)GoogleCount(page);
  (void)StripTags(page);
  const std::string encoded = PercentEncode(page);
  for (const char c : encoded) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b > 0x7F || c == ' ') fuzz::fail("percent-encoding left a raw byte");
  }
  (void)PageRankCheck(page);
  (void)PageRankValue(page, "Rank_1:1:");

  // A count is digits alone and reads as itself, within its bound; a date reads as itself, its
  // blanks taken out.
  const int max = start.empty() ? -1 : static_cast<unsigned char>(start.front()) * 1000;
  if (const std::optional<std::string> count = CountValue(page, max)) {
    if (count->empty() || count->size() > 18 ||
        count->find_first_not_of("0123456789") != std::string::npos)
      fuzz::fail("a count that is not digits");
    if (CountValue(*count, max) != count) fuzz::fail("a count read otherwise again");
    if (CountValue(page) != count) fuzz::fail("a count within its bound that has none");
  }
  if (const std::optional<std::string> date = DateValue(page)) {
    if (date->empty() || date->front() == ' ' || date->back() == ' ' || date->size() > page.size())
      fuzz::fail("a date with its blanks");
    if (DateValue(*date) != date) fuzz::fail("a date read otherwise again");
  }
  return 0;
}
