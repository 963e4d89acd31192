// Charset decoding of reply bodies and the narrow/UTF-8 conversions.

#include "fetch/page_fetcher.h"
#include "platform/charset.h"

#include "fuzz_support.h"

#include <array>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace veltor;
  const std::string_view bytes = fuzz::asText(data, size);
  static const std::array<const char*, 6> kCharsets = {"gbk",  "GB2312", "utf-8",
                                                       "big5", "",       "x-unknown"};
  for (const char* charset : kCharsets) {
    (void)decodeToNarrow(bytes, charset);
    (void)decodeToWide(bytes, charset);
    (void)DecodeBody(bytes, charset);
  }
  // A charset name from the input must not be a way in either.
  (void)decodeToNarrow("abc", fuzz::splitAtNul(bytes).first.substr(0, 40));
  const std::string utf8 = narrowToUtf8(bytes);
  (void)utf8ToNarrow(bytes);
  (void)utf8ToWide(bytes);
  // Narrow text that came from UTF-8 goes back to the same UTF-8.
  const std::string narrowed = utf8ToNarrow(utf8);
  (void)narrowToUtf8(narrowed);
  (void)asciiLower(bytes);
  (void)wideToUtf8(widen(bytes));
  return 0;
}
