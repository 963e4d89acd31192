// The reader of kept pages (Pages/, read again by "services reparse") over a hostile file beside
// a page the keeper wrote: the hostile one is read without harm, and the written one reads back
// as it was kept. Input: a file's text; its NUL-separated parts are also the kept page's fields,
// the last part its body.

#include "platform/charset.h"
#include "platform/http_client.h"
#include "services/page_keeper.h"

#include "fuzz_support.h"

#include <string>
#include <vector>

namespace {

using namespace veltor;

std::vector<std::string> partsOf(std::string_view text) {
  std::vector<std::string> parts;
  while (parts.size() < 8) {
    const std::size_t nul = text.find('\0');
    parts.emplace_back(text.substr(0, nul));
    if (nul == std::string_view::npos) return parts;
    text.remove_prefix(nul + 1);
  }
  parts.back() = std::string(text);  // the body keeps its NULs
  return parts;
}

// A header field as the file holds it: on one line.
std::string oneLine(std::string text) {
  for (char& c : text)
    if (c == '\n' || c == '\r') c = ' ';
  return text;
}

bool sameFields(const KeptPage& a, const KeptPage& b) {
  return a.lookup == b.lookup && a.outcome == b.outcome && a.time == b.time &&
         a.method == b.method && a.url == b.url && a.domain == b.domain && a.keyword == b.keyword &&
         a.status == b.status && a.body == b.body;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::asText(data, size);
  const auto hostile = fuzz::writeScratch("Pages/1.page", text);
  const auto folder = hostile.parent_path();

  std::vector<std::string> parts = partsOf(text);
  parts.resize(8);
  KeptPage page{parts[0], parts[1], parts[2], parts[3],
                parts[4], parts[5], parts[6], static_cast<long>(text.size() % 1000) - 1,
                parts[7], {}};
  fuzz::writeScratch("Pages/2.page", PageKeeper::format(page));

  const std::vector<KeptPage> pages = PageKeeper::read(folder);
  if (pages.empty() || pages.size() > 2) fuzz::fail("pages read otherwise than kept");
  for (const KeptPage& read : pages) {
    if (read.file.parent_path() != folder) fuzz::fail("a page of another folder");
  }
  const KeptPage& kept = pages.back();
  if (kept.file.filename() != "2.page") fuzz::fail("the kept page not read last");
  for (std::string* field :
       {&page.lookup, &page.outcome, &page.time, &page.method, &page.domain, &page.keyword})
    *field = oneLine(*field);
  // The address as it was sent, which is what the file keeps of it; the domain and keyword as
  // narrow text holds them (bytes that are no GBK character read back as "?").
  page.url = HttpClient::wireUrl(page.url);
  for (std::string* field : {&page.domain, &page.keyword})
    *field = utf8ToNarrow(narrowToUtf8(*field));
  if (!sameFields(kept, page)) fuzz::fail("a kept page read back otherwise");
  return 0;
}
