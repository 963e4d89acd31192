// The journal of values the run database did not take: records made of the input's runs read back
// as those runs; the same records cut short (a writer killed), with a byte changed (damage) or
// followed by hostile bytes give the whole records before the fault and nothing of a record that
// was not written whole; a journal file cut short takes a new record after its whole ones. Input:
// how many runs and what they hold, what is done to their records, and any bytes that follow.

#include "store/pending_journal.h"

#include "fuzz_support.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <string>
#include <tuple>
#include <vector>

namespace {

using namespace veltor;

bool sameValue(const StoredValue& a, const StoredValue& b) {
  return std::tie(a.lookup, a.domain, a.keyword, a.shown, a.reason, a.address) ==
         std::tie(b.lookup, b.domain, b.keyword, b.shown, b.reason, b.address);
}

bool sameRun(const PendingRun& a, const PendingRun& b) {
  if (std::tie(a.token, a.feature, a.source, a.started, a.finished, a.stopped) !=
          std::tie(b.token, b.feature, b.source, b.started, b.finished, b.stopped) ||
      a.values.size() != b.values.size())
    return false;
  for (std::size_t i = 0; i < a.values.size(); ++i) {
    if (!sameValue(a.values[i], b.values[i])) return false;
  }
  return true;
}

bool sameRuns(const std::vector<PendingRun>& a, const std::vector<PendingRun>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (!sameRun(a[i], b[i])) return false;
  }
  return true;
}

// Texts with the bytes the encoding escapes more often than random bytes give them.
std::string text(FuzzedDataProvider& in) {
  std::string made = in.ConsumeRandomLengthString(24);
  for (char& c : made) {
    switch (static_cast<unsigned char>(c)) {
      case 0xF0:
        c = '\t';
        break;
      case 0xF1:
        c = '\n';
        break;
      case 0xF2:
        c = '\\';
        break;
      case 0xF3:
        c = '\r';
        break;
      default:
        break;
    }
  }
  return made;
}

// A run as a writer makes it: its token is never empty.
PendingRun run(FuzzedDataProvider& in) {
  PendingRun r;
  r.token = "t" + text(in);
  r.feature = text(in);
  r.source = text(in);
  r.started = in.ConsumeIntegral<std::int64_t>();
  const int values = in.ConsumeIntegralInRange(0, 3);
  for (int i = 0; i < values; ++i)
    r.values.push_back({text(in), text(in), text(in), text(in), text(in), text(in)});
  if (in.ConsumeBool()) {
    r.finished = in.ConsumeIntegral<std::int64_t>();
    r.stopped = in.ConsumeBool();
  }
  return r;
}

// The runs of RECORDS' first COUNT records, in order.
std::vector<PendingRun> runsOf(const std::vector<std::vector<PendingRun>>& records,
                               std::size_t count) {
  std::vector<PendingRun> all;
  for (std::size_t i = 0; i < count && i < records.size(); ++i)
    all.insert(all.end(), records[i].begin(), records[i].end());
  return all;
}

// Whether DECODED is the runs of a number of whole records of RECORDS, at least AT LEAST.
bool wholeRecords(const std::vector<PendingRun>& decoded,
                  const std::vector<std::vector<PendingRun>>& records, std::size_t atLeast) {
  for (std::size_t count = atLeast; count <= records.size(); ++count) {
    if (sameRuns(decoded, runsOf(records, count))) return true;
  }
  return false;
}

// What any bytes read as: nothing past the whole records, which read alone as they read in
// BYTES; the runs they give are encoded and read back as themselves.
std::vector<PendingRun> readAny(std::string_view bytes, std::size_t& valid) {
  std::vector<PendingRun> runs = decodePendingRecords(bytes, valid);
  if (valid > bytes.size()) veltor::fuzz::fail("whole records past the end");
  if (valid == 0 && !runs.empty()) veltor::fuzz::fail("runs without a whole record");
  std::size_t alone = 0;
  if (!sameRuns(decodePendingRecords(bytes.substr(0, valid), alone), runs) || alone != valid)
    veltor::fuzz::fail("the whole records read otherwise alone");
  if (!decodePendingRecords(bytes.substr(valid), alone).empty() || alone != 0)
    veltor::fuzz::fail("a record after the first that is not whole");
  for (const PendingRun& r : runs) {
    if (r.token.empty()) veltor::fuzz::fail("a run without its token");
  }
  std::size_t again = 0;
  const std::string encoded = encodePendingRecord(runs);
  if (!sameRuns(decodePendingRecords(encoded, again), runs) || again != encoded.size())
    veltor::fuzz::fail("runs read from a journal not read back");
  return runs;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  const int fault = in.ConsumeIntegralInRange(0, 3);
  const auto where = in.ConsumeIntegral<std::uint32_t>();
  const auto change = static_cast<char>(in.ConsumeIntegralInRange(1, 255));

  std::vector<std::vector<PendingRun>> records(in.ConsumeIntegralInRange(0, 4));
  std::string journal;
  std::vector<std::size_t> ends;  // where each record ends
  for (std::vector<PendingRun>& record : records) {
    const int runs = in.ConsumeIntegralInRange(0, 3);
    for (int i = 0; i < runs; ++i) record.push_back(run(in));
    journal += encodePendingRecord(record);
    ends.push_back(journal.size());
  }
  const std::string rest = in.ConsumeRemainingBytesAsString();

  std::size_t valid = 0;
  if (!sameRuns(decodePendingRecords(journal, valid), runsOf(records, records.size())) ||
      valid != journal.size())
    fuzz::fail("records not read back as written");

  // The records before the fault, and the bytes as the fault left them.
  std::size_t before = records.size();
  std::string bytes = journal;
  const std::size_t at = journal.empty() ? 0 : where % journal.size();
  const auto recordsBefore = [&](std::size_t offset) {
    std::size_t n = 0;
    while (n < ends.size() && ends[n] <= offset) ++n;
    return n;
  };
  switch (fault) {
    case 1:  // a writer killed
      bytes.resize(at);
      before = recordsBefore(at);
      break;
    case 2:  // a changed byte
      if (!bytes.empty()) bytes[at] = static_cast<char>(bytes[at] ^ change);
      before = recordsBefore(at);
      break;
    case 3:  // whatever else lies after a cut: it may hold anything, records too
      bytes.resize(at);
      before = recordsBefore(at);
      bytes += rest;
      break;
    default:
      break;
  }
  const std::vector<PendingRun> decoded = readAny(bytes, valid);
  if (fault == 3) {
    // The whole records before the cut come first, whatever follows.
    const std::vector<PendingRun> first = runsOf(records, before);
    if (decoded.size() < first.size() ||
        !sameRuns(std::vector<PendingRun>(
                      decoded.begin(), decoded.begin() + static_cast<std::ptrdiff_t>(first.size())),
                  first))
      fuzz::fail("a whole record lost to what follows it");
  } else if (!wholeRecords(decoded, records, before)) {
    fuzz::fail("a record read that was not written whole");
  }
  if (fault == 1 && !sameRuns(decoded, runsOf(records, before)))
    fuzz::fail("a cut journal read otherwise than its whole records");

  // Hostile bytes alone.
  (void)readAny(rest, valid);

  // A journal file cut short (or whole) takes a new record after its whole ones, and the file is
  // read as its text.
  if (fault <= 1) {
    const auto file = fuzz::writeScratch("Veltor.db-pending", bytes);
    {
      const PendingJournal read(file);
      if (read.error() != 0 || !sameRuns(read.runs(), decoded))
        fuzz::fail("the journal file read otherwise than its text");
    }
    std::vector<PendingRun> added = records.empty() ? std::vector<PendingRun>{} : records.front();
    if (appendPending(file, added) != 0) fuzz::fail("an append refused");
    std::vector<PendingRun> expected = decoded;
    expected.insert(expected.end(), added.begin(), added.end());
    {
      // (The lock is the journal's while it is held: a second reader here would wait for ever.)
      PendingJournal read(file);
      if (read.error() != 0 || !sameRuns(read.runs(), expected))
        fuzz::fail("an appended record lost");
      if (read.clear() != 0) fuzz::fail("a journal not cleared");
    }
    if (!PendingJournal(file).runs().empty()) fuzz::fail("a cleared journal read with runs");
  }
  return 0;
}
