/*
 * Implements the services command, dispatched on its first word: list (or nothing), check,
 * reparse, keys and key. Every form first names the program folder on standard error. list and
 * keys read the catalogue held by context.hosts(); check sends each lookup's known-answer query
 * through the shared HTTP client and keeps the results in a check record of the data folder;
 * reparse reads pages kept under Pages/ again with the catalogue as it is now, building replies
 * from the stored status and body instead of requesting; key reads one line of standard input and
 * stores or clears it through ApiKeys. Records go to context.out(), notices to context.err().
 */
#include "cli/services_command.h"

#include "platform/charset.h"
#include "platform/http_client.h"
#include "platform/safe_file.h"
#include "services/api_keys.h"
#include "services/check_record.h"
#include "services/health_check.h"
#include "services/lookup.h"
#include "services/page_keeper.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <string>

namespace veltor::cli {
namespace {

// A detail stays one field of one line: no control byte of a page reaches the output.
std::string cleanDetail(std::string_view text) {
  std::string out;
  for (char c : text) {
    // Compared as unsigned so bytes of 0x80 and above (non-ASCII text) are kept, not mistaken for
    // control bytes.
    const auto b = static_cast<unsigned char>(c);
    out.push_back(b < 0x20 || b == 0x7F ? ' ' : c);
  }
  // At most 200 bytes of detail reach the record.
  return out.size() > 200 ? out.substr(0, 200) : out;
}

// Gives the HOST_FROM column; unavailability is tested first, so an unusable Services.ini entry
// shows as "Services.ini:invalid" rather than "Services.ini".
std::string hostFrom(const ServiceHosts& hosts, const LookupEntry& entry) {
  if (hosts.unavailable(entry.hostKey)) return "Services.ini:invalid";
  if (hosts.fromServicesIni(entry.hostKey)) return "Services.ini";
  return entry.source == LookupEntry::Source::Override ? "override" : "shipped";
}

int runList(Context& context) {
  const ServiceHosts& hosts = context.hosts();
  for (const LookupEntry& e : hosts.catalogue().entries()) {
    // "-" marks a host that cannot be used, in step with "Services.ini:invalid" in host_from.
    const std::string host = hosts.unavailable(e.hostKey) ? "-" : hosts.base(e.hostKey);
    // Catalogue texts are UTF-8 while record fields are narrow, so service, title and file are
    // converted.
    context.out().record(
        {{"lookup", e.name},
         {"service", utf8ToNarrow(e.service)},
         {"title", utf8ToNarrow(e.title)},
         {"host", host},
         {"host_from", hostFrom(hosts, e)},
         {"entry", e.source == LookupEntry::Source::Override ? "override" : "shipped"},
         {"file", utf8ToNarrow(e.file.string())}});
  }
  return kOk;
}

// Positional words from index FROM on; FROM 1 skips the subcommand, so "check baidu sogou" gives
// {"baidu", "sogou"}, and "check" alone gives an empty list.
std::vector<std::string> namesOf(const Args& args, std::size_t from) {
  std::vector<std::string> names;
  for (std::size_t i = from; i < args.positional().size(); ++i)
    names.push_back(args.positional()[i]);
  return names;
}

int runCheck(Context& context, const Args& args) {
  std::vector<std::string> unknown;
  // Names are expanded to lookups (a service name to all its lookups); every name that matches
  // nothing lands in unknown, and only the first is reported.
  const std::vector<std::string> names =
      lookupsToCheck(context.hosts(), namesOf(args, 1), &unknown);
  if (!unknown.empty()) return context.usage("no such lookup or service: " + unknown.front());
  const std::vector<CheckResult> results = checkLookups(context.http(), context.hosts(), names);
  // Kept for the window's 监控中心; a refused write loses only that view of this check.
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  // A non-zero code means the record was not written; it is reported, but the exit code still
  // follows the checks alone.
  if (const int refused =
          writeCheckRecord(context.dataDir(), results,
                           std::chrono::duration_cast<std::chrono::seconds>(now).count());
      refused != 0)
    context.err() << "the check could not be kept: "
                  << writeRefusalMessage(context.dataDir() / kCheckRecordName, refused) << "\n";
  bool allOk = true;
  // Once one lookup fails allOk stays false, yet every result is still printed.
  for (const CheckResult& r : results) {
    allOk = allOk && r.passed();
    context.out().record({{"lookup", r.lookup},
                          {"status", std::string(r.status())},
                          {"ms", std::to_string(r.took.count())},
                          {"detail", cleanDetail(r.detail())},
                          {"url", r.url}});
  }
  return allOk ? kOk : kFailed;
}

int runReparse(Context& context, const Args& args) {
  const std::vector<std::string> wanted = namesOf(args, 1);
  const ServiceHosts& hosts = context.hosts();
  // The keeper, when there is one, is flushed before Pages/ is listed, so the read covers what it
  // has kept.
  if (hosts.keeper()) hosts.keeper()->flush();
  const std::filesystem::path folder = context.dataDir() / "Pages";
  // checkDataSubfolder gives an errno value: a symlink (ELOOP) or a non-folder (ENOTDIR) stops the
  // command; any other result goes on to the read.
  if (const int error = checkDataSubfolder(folder); error == ELOOP || error == ENOTDIR)
    return context.fail(folder.string() + (error == ELOOP ? " is a symlink" : " is not a folder") +
                        ": no page is kept or read there; remove it");
  bool allOk = true;
  int read = 0;
  for (const KeptPage& page : PageKeeper::read(folder)) {
    // No names picks every page; a name picks a page whose lookup equals it or begins with it and
    // a dot, so "baidu" picks "baidu.site" but not "baidus.site".
    bool picked = wanted.empty();
    for (const std::string& n : wanted)
      picked = picked || page.lookup == n || page.lookup.starts_with(n + ".");
    if (!picked) continue;
    ++read;
    const Lookup lookup(hosts, page.lookup);
    // The kept status and body stand in for a reply, so no request is sent and only the parsing of
    // today's catalogue is tested.
    HttpReply reply;
    reply.status = page.status;
    reply.body = page.body;
    const LookupInput input{page.domain, page.keyword};
    const Outcome now = lookup.read(reply, input);
    // A page counts as passing only when it now yields a value.
    allOk = allOk && now.has();
    std::string detail = now.has() ? lookup.summary(now.value, input) : now.reason();
    // For a changed page the cause (the missing markers) replaces the reason.
    if (now.kind == Outcome::Kind::Changed) detail = now.cause;
    context.out().record({{"file", utf8ToNarrow(page.file.filename().string())},
                          {"lookup", page.lookup},
                          {"time", page.time},
                          {"was", page.outcome},
                          {"now", std::string(Outcome::kindName(now.kind))},
                          {"detail", cleanDetail(detail)}});
  }
  // Nothing read is only a notice: with allOk still true the exit code is 0.
  if (read == 0) context.err() << "veltor-cli: no kept pages in " << folder.string() << '\n';
  return allOk ? kOk : kFailed;
}

// services keys: the services that ask for an API key, and whether theirs is set.
int runKeys(Context& context) {
  ApiKeys keys(context.dataDir(), context.secrets());
  for (const ApiKeyService& s : apiKeyServices(context.hosts().catalogue())) {
    // nullopt means no key is kept, shown as "-".
    const std::optional<std::string> where = keys.whereKept(s.name);
    std::string lookups;
    // Joined with commas: lookups {"a", "b"} give "a,b".
    for (const std::string& name : s.lookups) lookups += (lookups.empty() ? "" : ",") + name;
    context.out().record({{"service", s.name},
                          {"caption", utf8ToNarrow(s.caption)},
                          {"lookups", lookups},
                          {"key", where ? utf8ToNarrow(*where) : "-"}});
  }
  return kOk;
}

// services key SERVICE [--clear]: the key is one line of standard input, never an argument (a
// process list and the shell's history would show it).
int runKey(Context& context, const Args& args) {
  const auto& p = args.positional();
  // p[0] is "key", so exactly one more word, the SERVICE, is required.
  if (p.size() != 2) return context.usage("services key takes one SERVICE");
  const std::string& service = p[1];
  const std::vector<ApiKeyService> asking = apiKeyServices(context.hosts().catalogue());
  // Only a service one of whose lookups asks for a key can have one kept.
  if (std::none_of(asking.begin(), asking.end(),
                   [&](const ApiKeyService& s) { return s.name == service; }))
    return context.usage("no lookup of the service " + service + " asks for an API key");
  ApiKeys keys(context.dataDir(), context.secrets());
  if (args.flag("--clear")) {
    // A WriteResult that tests true is a refusal; its message goes to standard error with exit 1.
    if (const WriteResult refused = keys.clear(service)) return context.fail(refused->message());
    return kOk;
  }
  std::string key;
  // Only the first line is read; at end of input key stays empty and apiKeyProblem judges it.
  std::getline(context.in(), key);
  while (!key.empty() && (key.back() == '\r' || key.back() == ' ')) key.pop_back();
  if (const std::string problem = apiKeyProblem(key); !problem.empty())
    return context.fail(problem);
  std::string note;
  if (const WriteResult refused = keys.set(service, key, &note))
    return context.fail(refused->message());
  // The note from set goes to standard error without changing the exit code.
  if (!note.empty()) context.err() << "veltor-cli: " << note << '\n';
  return kOk;
}

int runServices(Context& context, const Args& args) {
  // On standard error, which scripts reading the records leave alone: which Services.ini and
  // services/ these lookups come from.
  context.err() << "veltor-cli: program folder " << context.dataDir().string() << '\n';
  const auto& p = args.positional();
  // Bare "services" lists; "list" and "keys" accept no further word, while key, check and reparse
  // take the rest themselves. Any other first word, or "list"/"keys" followed by more words, is a
  // usage error (exit 2).
  if (p.empty()) return runList(context);
  if (p.front() == "keys" && p.size() == 1) return runKeys(context);
  if (p.front() == "key") return runKey(context, args);
  if (p.front() == "check") return runCheck(context, args);
  if (p.front() == "reparse") return runReparse(context, args);
  if (p.front() == "list" && p.size() == 1) return runList(context);
  return context.usage("unknown services command: " + p.front());
}

}  // namespace

// maxArgs 64 bounds the subcommand with its names.
std::vector<Command> servicesCommands() {
  return {{"services",
           "[list | check [NAME…] | reparse [NAME…] | keys | key SERVICE [--clear]]",
           "the service catalogue: its lookups, their health, kept pages read again",
           "services (or services list) prints one line per lookup of the catalogue:\n"
           "  LOOKUP<TAB>SERVICE<TAB>TITLE<TAB>HOST<TAB>HOST_FROM<TAB>ENTRY<TAB>FILE\n"
           "  LOOKUP     the lookup's name, FILE.KEY of its catalogue entry (\"baidu.site\")\n"
           "  SERVICE    the service, TITLE what the lookup reads\n"
           "  HOST       the base address in use (\"-\": the service is unavailable)\n"
           "  HOST_FROM  where that address came from: \"shipped\" (the built-in public host),\n"
           "             \"Services.ini\", \"Services.ini:invalid\" (an entry that is not an\n"
           "             http(s) base address: the service is unavailable), or \"override\"\n"
           "  ENTRY      \"shipped\" or \"override\" (a file in services/ of the program folder)\n"
           "  FILE       the file the entry was read from\n"
           "  JSON keys: lookup, service, title, host, host_from, entry, file.\n"
           "services check [NAME…] asks each lookup its known-answer query (every lookup, or\n"
           "those named; a service's name, \"baidu\", names all of its lookups) and prints\n"
           "  LOOKUP<TAB>STATUS<TAB>MS<TAB>DETAIL<TAB>URL\n"
           "  STATUS  ok            the page held the value\n"
           "          changed       the page is of no form the entry knows: DETAIL lists the\n"
           "                        markers the page lacks\n"
           "          none          the service said it has no result for the known answer\n"
           "          verification  the service answered with a verification page\n"
           "          no reply      the request failed: DETAIL says how\n"
           "  MS      the time the lookup took, in milliseconds\n"
           "  DETAIL  the value read (ok; for a list its number of entries and the fields of\n"
           "          the first, for a page read whole its fields; of a lookup with several\n"
           "          marker pairs, the pair that answered), the missing markers or the pair\n"
           "          whose text is not of the value's kind (changed, none) or the reason\n"
           "  URL     the request as built\n"
           "  JSON keys: lookup, status, ms, detail, url. Exit 0 when every lookup is ok, else 1.\n"
           "services reparse [NAME…] reads every page kept in Pages/ (replies that gave a\n"
           "changed or verification page) again with the catalogue as it is now, and prints\n"
           "  FILE<TAB>LOOKUP<TAB>TIME<TAB>WAS<TAB>NOW<TAB>DETAIL\n"
           "  FILE the kept page, TIME when it was had, WAS what it gave then, NOW what it gives\n"
           "  now (a STATUS as above), DETAIL the value (as in check), the missing markers or\n"
           "  the reason.\n"
           "  JSON keys: file, lookup, time, was, now, detail. Exit 0 when every page read now\n"
           "  gives a value, else 1.\n"
           "services keys prints the services whose lookups ask for an API key ({api_key}):\n"
           "  SERVICE<TAB>CAPTION<TAB>LOOKUPS<TAB>KEY\n"
           "  SERVICE the name the key is kept under (the catalogue file's name, \"sogou\"),\n"
           "  CAPTION the service as the user knows it, LOOKUPS the lookups that ask, KEY where\n"
           "  the key is kept (the desktop's secret store, or Config.ini scrambled) or \"-\".\n"
           "  JSON keys: service, caption, lookups, key.\n"
           "services key SERVICE reads the key from the first line of standard input and keeps\n"
           "it (the desktop's secret store, else scrambled in Config.ini); with --clear it\n"
           "forgets it. The key is never printed; a request shows it as ***.\n"
           "A catalogue entry or Services.ini entry refused at start is named on standard error,\n"
           "after a first line naming the program folder in use (\"veltor-cli: program folder\n"
           "DIR\"), whose Services.ini, services/ and Pages/ are read.\n",
           {{"--clear", "", "services key: forget the service's key"}},
           0,
           64,
           true,
           runServices}};
}

}  // namespace veltor::cli
