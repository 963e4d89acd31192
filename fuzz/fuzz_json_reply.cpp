// The reader of JSON answers: a reply parsed within its bounds, a pointer followed through it,
// and a catalogue entry of read = "json" reading it (a count typed, its fields, the reason of a
// changed page). Input: JSON, then after a NUL a pointer.

#include "platform/http_client.h"
#include "services/json_reply.h"
#include "services/lookup.h"

#include "fuzz_support.h"

#include <fstream>

namespace {

const veltor::Catalogue& catalogue() {
  static const veltor::Catalogue loaded = [] {
    veltor::fuzz::writeScratch("json/svc.toml",
                               "service = 's'\nhost = 'SogouRank'\n"
                               "[lookups.rank]\ntitle = 'r'\npath = '/r?d={domain}'\n"
                               "read = 'json'\nvalue = '/data/rank'\ntype = 'count'\nmax = 10\n"
                               "none_status = [404]\ncheck = {}\n"
                               "[lookups.info]\ntitle = 'i'\npath = '/i'\nread = 'json'\n"
                               "check = {}\n[lookups.info.fields]\nt = '/items/0/t'\n"
                               "d = { value = '/a~1b', read = 'date', optional = true }\n");
    return veltor::Catalogue::load(veltor::fuzz::scratchFolder() / "json", {});
  }();
  return loaded;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace veltor;
  const auto [json, pointer] = fuzz::splitAtNul(fuzz::asText(data, size));

  const JsonReply reply = JsonReply::parse(json);
  const JsonReply::Found found = reply.at(pointer);
  if (!jsonPointerProblem(pointer).empty() && found.kind != JsonReply::Kind::Missing)
    fuzz::fail("a malformed pointer found a value");
  if (!reply.ok() && found.kind != JsonReply::Kind::Missing)
    fuzz::fail("a reply not read gave a value");

  HttpReply http;
  http.status = 200;
  http.body = std::string(json);
  const Lookup rank(catalogue(), "svc.rank", "http://127.0.0.1:9");
  const Outcome o = rank.read(http, {"a.com"});
  if (o.has()) {
    if (o.value.empty() || o.value.find_first_not_of("0123456789") != std::string::npos ||
        o.value.size() > 2)
      fuzz::fail("a count of 0 to 10 that is not one");
  }
  const Lookup info(catalogue(), "svc.info", "http://127.0.0.1:9");
  const Outcome i = info.read(http, {"a.com"});
  if (i.has()) {
    (void)info.field(i.value, "t", {});
    (void)info.field(i.value, "d", {});
    (void)info.summary(i.value, {});
  }
  (void)info.missingMarkers(http.body, {});
  return 0;
}
