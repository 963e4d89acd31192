/*
 * Runs the known-answer check of catalogue lookups and says what each one found. checkLookups
 * shares the names among up to kParallel threads. Each thread runs checkOne, which fills a
 * LookupInput from the entry's "check" placeholders, runs the lookup through a PageFetcher and
 * times it. For a changed page or a missing answer it gathers the absent markers; for a value it
 * gathers the summary and the marker pair that answered. detail() turns these into one narrow line
 * for display and for the check record. lookupsToCheck turns the user's names into the lookup
 * names to run.
 */
#include "services/health_check.h"

#include "fetch/page_fetcher.h"
#include "platform/charset.h"
#include "platform/http_client.h"
#include "services/service_hosts.h"

#include <algorithm>
#include <mutex>
#include <thread>

namespace veltor {
namespace {

// The thread count is min(kParallel, names): two names start two threads, none start none.
constexpr std::size_t kParallel = 4;

CheckResult checkOne(HttpClient& http, const ServiceHosts& hosts, const std::string& name,
                     const std::atomic<bool>* cancel) {
  // An unknown name leaves the entry empty: the input stays blank and run() gives a failed outcome
  // naming the absence.
  const Lookup lookup(hosts, name);
  LookupInput input;
  if (const LookupEntry* e = lookup.entry()) {
    // Placeholders the check does not name stay empty in the input, so a template naming them
    // fills in nothing.
    if (auto it = e->check.find("domain"); it != e->check.end()) input.domain = it->second;
    if (auto it = e->check.find("keyword"); it != e->check.end()) input.keyword = it->second;
    if (auto it = e->check.find("offset"); it != e->check.end()) input.offset = it->second;
    if (auto it = e->check.find("id"); it != e->check.end()) input.id = it->second;
    if (auto it = e->check.find("code"); it != e->check.end()) input.code = it->second;
  }
  CheckResult result;
  result.lookup = name;
  result.url = lookup.url(input);
  // The time covers the whole run, including any wait while the user solves a verification page.
  const auto start = std::chrono::steady_clock::now();
  LookupReply had;
  result.outcome = lookup.run(PageFetcher(http, cancel), input, &had);
  result.took = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - start);
  // The markers are looked up in the page kept by run(), so they are judged against the very reply
  // that failed.
  if (result.outcome.kind == Outcome::Kind::Changed || result.outcome.kind == Outcome::Kind::None)
    result.missing = lookup.missingMarkers(had.page, input);
  if (result.outcome.has()) {
    result.summary = lookup.summary(result.outcome.value, input);
    const LookupEntry& e = *lookup.entry();
    // Only an entry with several alternative pairs names the one that answered; with a single pair
    // there is nothing to tell apart.
    if (const int pair = lookup.alternative(had.page, input); pair >= 0 && e.values.size() > 1)
      result.answered = e.values[static_cast<std::size_t>(pair)].start + gbk(" … ") +
                        e.values[static_cast<std::size_t>(pair)].end;
  }
  return result;
}

}  // namespace

std::string CheckResult::detail() const {
  switch (outcome.kind) {
    case Outcome::Kind::Value:
      // A value with its answering pair reads as the summary followed by that pair in brackets;
      // otherwise the summary alone.
      return answered.empty() ? summary : summary + gbk("（由 ") + answered + gbk(" 读出）");
    case Outcome::Kind::Changed:
    case Outcome::Kind::None: {
      std::string text;
      // The missing markers joined with ", ", in the order missingMarkers found them.
      for (const std::string& marker : missing) {
        if (!text.empty()) text += ", ";
        text += marker;
      }
      return text;
    }
    case Outcome::Kind::Verification:
    case Outcome::Kind::Failed:
    case Outcome::Kind::Refused:
      return outcome.reason();
  }
  return {};
}

std::vector<std::string> lookupsToCheck(const ServiceHosts& hosts,
                                        const std::vector<std::string>& names,
                                        std::vector<std::string>* unknown) {
  std::vector<std::string> out;
  for (const LookupEntry& e : hosts.catalogue().entries()) {
    if (names.empty()) {
      out.push_back(e.name);
      continue;
    }
    // A name picks that lookup; a service's name ("baidu") picks all of its lookups.
    for (const std::string& n : names) {
      // A name matches its own lookup or, as "NAME.", every lookup of that file: "baidu" picks
      // "baidu.site", but "bai" picks nothing.
      if (e.name == n || e.name.starts_with(n + ".")) {
        out.push_back(e.name);
        break;
      }
    }
  }
  if (unknown) {
    for (const std::string& n : names) {
      // A name is unknown when none of the picked lookups matches it by the same rule.
      const bool known = std::any_of(out.begin(), out.end(), [&](const std::string& name) {
        return name == n || name.starts_with(n + ".");
      });
      if (!known) unknown->push_back(n);
    }
  }
  return out;
}

std::vector<CheckResult> checkLookups(HttpClient& http, const ServiceHosts& hosts,
                                      const std::vector<std::string>& names,
                                      const std::atomic<bool>* cancel,
                                      const std::function<void(std::size_t)>& oneDone) {
  // Sized up front, so each thread writes only the slot it claimed and the results need no lock.
  std::vector<CheckResult> results(names.size());
  std::mutex mutex;
  std::size_t next = 0;
  std::size_t done = 0;
  // Each thread claims the next index under the mutex until every name is taken.
  auto work = [&] {
    for (;;) {
      std::size_t i;
      {
        std::lock_guard lock(mutex);
        if (next == names.size()) return;
        i = next++;
      }
      results[i] = checkOne(http, hosts, names[i], cancel);
      std::size_t count;
      {
        std::lock_guard lock(mutex);
        // The count is taken under the lock but ONEDONE is called outside it, so calls from
        // different threads may arrive out of count order, though each count from 1 to the total
        // comes once.
        count = ++done;
      }
      if (oneDone) oneDone(count);
    }
  };
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < std::min(kParallel, names.size()); ++t) threads.emplace_back(work);
  for (std::thread& t : threads) t.join();
  return results;
}

}  // namespace veltor
