// The catalogue over a hostile override file (services/NAME.toml of the program folder, which the
// user edits): it loads or is refused with file and line, never harms the program, and what it
// takes keeps the catalogue's promises — a named entry of the file, a password only where it
// may go, a pattern PCRE2 takes, the keys its way of reading needs — and builds its requests.
// Input: the text of the file.

#include "platform/charset.h"
#include "platform/regexp.h"
#include "services/catalogue.h"
#include "services/lookup.h"

#include "fuzz_support.h"

#include <algorithm>
#include <string>

namespace {

using namespace veltor;

bool namesPassword(std::string_view text) {
  return text.find("{password}") != std::string_view::npos;
}

bool markersNamePassword(const std::vector<MarkerPair>& pairs) {
  return std::any_of(pairs.begin(), pairs.end(), [](const MarkerPair& pair) {
    return namesPassword(pair.start) || namesPassword(pair.end);
  });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::asText(data, size);
  const std::filesystem::path file = fuzz::writeScratch("services/fuzz.toml", text);
  const Catalogue catalogue = Catalogue::load(fuzz::scratchFolder() / "none", file.parent_path());

  const int lines = static_cast<int>(std::count(text.begin(), text.end(), '\n')) + 1;
  for (const CatalogueProblem& problem : catalogue.problems()) {
    if (problem.file != file) fuzz::fail("a problem naming another file");
    if (problem.line < 0 || problem.line > lines) fuzz::fail("a problem on a line the file lacks");
    if (problem.reason.empty()) fuzz::fail("a problem without a reason");
  }

  const LookupInput input{"example.com", "seo", "10", "1001", "secret", "ab12"};
  for (const LookupEntry& entry : catalogue.entries()) {
    if (!entry.name.starts_with("fuzz.") || entry.file != file ||
        entry.source != LookupEntry::Source::Override)
      fuzz::fail("an entry that is not the file's");
    const LookupEntry* found = catalogue.find(entry.name);
    if (!found || found->name != entry.name) fuzz::fail("an entry not found by its name");
    if (entry.hostKey.empty() || (entry.method != "GET" && entry.method != "POST"))
      fuzz::fail("an entry without its host or method");
    // The password goes only into a POST body or the page the user opens.
    if (namesPassword(entry.path) || markersNamePassword(entry.values) ||
        entry.check.contains("password") ||
        std::any_of(entry.headers.begin(), entry.headers.end(),
                    [](const auto& header) { return namesPassword(header.second); }))
      fuzz::fail("a password where it may not go");
    switch (entry.read) {
      case ReadKind::Count:
      case ReadKind::Text:
        if (entry.values.empty()) fuzz::fail("a value read without markers");
        break;
      case ReadKind::PrefixedNumber:
        if (entry.prefix.empty()) fuzz::fail("a number read without its prefix");
        break;
      case ReadKind::Entries:
        if (entry.pattern.empty()) fuzz::fail("entries read without a pattern");
        break;
      default:
        break;
    }
    if (!entry.pattern.empty() && !TRegExp::patternError(widen(entry.pattern)).empty())
      fuzz::fail("a pattern PCRE2 refuses");
    for (const FieldEntry& field : entry.fields) {
      if (field.values.empty() || field.nth < 1) fuzz::fail("a field without markers");
      if (markersNamePassword(field.values)) fuzz::fail("a password in a field's markers");
    }

    const Lookup lookup(catalogue, entry.name, "http://127.0.0.1:8080");
    const LookupRequest request = lookup.request(input);
    if (request.method != entry.method) fuzz::fail("a request of another method");
    (void)lookup.browseUrl(input, "http://127.0.0.1:8081");
    (void)lookup.asksForDomain();
  }
  return 0;
}
