// Comma text: any text splits without fault, and a list survives a write and read back.

#include "platform/comma_text.h"

#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace veltor;
  const std::vector<std::string> items = splitCommaText(fuzz::asText(data, size));
  const std::string joined = joinCommaText(items);
  if (splitCommaText(joined) != items) fuzz::fail("comma text round trip");
  return 0;
}
