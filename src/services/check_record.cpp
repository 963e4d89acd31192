/*
 * Keeps the record of the last check of each lookup. readCheckRecord parses the file's
 * tab-separated lines and drops any that do not split into four fields with a name and a
 * whole-number time. writeCheckRecord merges a run's results into the lines already there and
 * writes the file anew through a temporary beside it. brokenFirst and newestCheck order and date
 * the lines for display. Every written value goes through field(), since a stray tab or line end
 * would give a line of the wrong field count, which the next read drops.
 */
#include "services/check_record.h"

#include "platform/charset.h"
#include "platform/safe_file.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <fstream>
#include <sstream>

namespace veltor {
namespace {

// A field may hold no tab or line end: the detail of a failed request can hold either.
std::string field(std::string_view text) {
  std::string clean(text);
  for (char& c : clean)
    if (c == '\t' || c == '\n' || c == '\r') c = ' ';
  return clean;
}

// Every tab starts a field, so N tabs give N+1 fields and a line without tabs gives one; "a\t\tb"
// gives "a", "" and "b".
std::vector<std::string> splitTabs(const std::string& line) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  for (std::size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1)
    fields.push_back(line.substr(start, tab - start));
  fields.push_back(line.substr(start));
  return fields;
}

}  // namespace

std::vector<CheckedLookup> readCheckRecord(const std::filesystem::path& folder) {
  std::vector<CheckedLookup> lines;
  // A missing or unreadable file leaves the stream failed, so the loop never runs and the result
  // is empty.
  std::ifstream in(folder / kCheckRecordName, std::ios::binary);
  for (std::string line; std::getline(in, line);) {
    // A line ended with CR LF reads the same as one ended with LF.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::vector<std::string> fields = splitTabs(line);
    if (fields.size() != 4 || fields[0].empty()) continue;  // a line of no check of ours
    CheckedLookup checked{fields[0], fields[1], 0, fields[3]};
    // The whole time field must parse as a 64-bit integer: "12x" or an empty field drops the line.
    const auto [end, error] =
        std::from_chars(fields[2].data(), fields[2].data() + fields[2].size(), checked.time);
    if (error != std::errc{} || end != fields[2].data() + fields[2].size()) continue;
    lines.push_back(std::move(checked));
  }
  return lines;
}

int writeCheckRecord(const std::filesystem::path& folder, const std::vector<CheckResult>& results,
                     std::int64_t time) {
  // Starting from the lines already kept is what lets a check of some lookups leave the other
  // lookups' lines as they were.
  std::vector<CheckedLookup> lines = readCheckRecord(folder);
  for (const CheckResult& result : results) {
    CheckedLookup checked{result.lookup, std::string(result.status()), time,
                          narrowToUtf8(result.detail())};
    // A lookup already in the file is overwritten where it stands, so the file keeps its order; a
    // lookup not yet there goes at the end.
    const auto same = std::find_if(lines.begin(), lines.end(), [&](const CheckedLookup& line) {
      return line.lookup == result.lookup;
    });
    if (same != lines.end())
      *same = std::move(checked);
    else
      lines.push_back(std::move(checked));
  }
  std::string text;
  for (const CheckedLookup& line : lines)
    text += field(line.lookup) + "\t" + field(line.status) + "\t" + std::to_string(line.time) +
            "\t" + field(line.detail) + "\n";
  const std::filesystem::path target = folder / kCheckRecordName;
  std::filesystem::path temporary;
  // The target is handed to replaceWithTemporary only after writeWhole returned 0; after a failed
  // write the temporary is closed and removed, and the target is not touched here.
  const int fd = createTemporaryBeside(target, temporary);
  if (fd < 0) return errno;
  if (const int refused = writeWhole(fd, text); refused != 0) {
    ::close(fd);
    std::error_code ignored;
    std::filesystem::remove(temporary, ignored);
    return refused;
  }
  return replaceWithTemporary(fd, temporary, target);
}

std::vector<CheckedLookup> brokenFirst(std::vector<CheckedLookup> lines) {
  std::stable_sort(lines.begin(), lines.end(), [](const CheckedLookup& a, const CheckedLookup& b) {
    // Failed lines sort before passed ones, ties by name: ok "b.x", changed "a.y" and refused
    // "c.z" give a.y, b.x, c.z.
    if (a.passed() != b.passed()) return !a.passed();
    return a.lookup < b.lookup;
  });
  return lines;
}

std::optional<std::int64_t> newestCheck(const std::vector<CheckedLookup>& lines) {
  // Stays nullopt when there are no lines.
  std::optional<std::int64_t> newest;
  for (const CheckedLookup& line : lines)
    if (!newest || line.time > *newest) newest = line.time;
  return newest;
}

}  // namespace veltor
