#pragma once

// The service catalogue: what Veltor knows of every remote service, read from text files instead of
// compiled in, so that a changed marker can be mended without a rebuild.
//
// One TOML file per service (data/services/ in the source tree, share/veltor/services/ installed);
// each [lookups.KEY] table of FILE.toml is the lookup "FILE.KEY": one remote value or page kind
// with its request and the markers that read its reply. A file of the same name in services/ of the
// program folder overrides the shipped one entry by entry; an entry that fails its checks is named
// with file, line and reason, and the shipped entry stays in use. docs/services.md describes the
// format.
//
// A catalogue reads a shipped file only when one of its entries is first asked for: a command that
// asks three services parses three files. Override files are read at once, so that a broken one is
// named at start.

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace veltor {

// How a lookup cuts its value out of the page.
enum class ReadKind {
  Count,           // digits between a start and an end marker, count noise removed
  Text,            // the text between a start and an end marker, as it stands
  Date,            // a date between a start and an end marker (a snapshot's)
  ToolbarRank,     // a PageRank toolbar reply
  PrefixedNumber,  // a short reply "PREFIX" + a number
  Entries,         // the result entries of a ranking page (PATTERN)
  Page,            // the whole page, read by the feature
  Image,           // a picture (PNG, JPEG, GIF or BMP), as received
  Json,            // a JSON reply, its value and fields named by JSON Pointers
};

struct MarkerPair {
  std::string start;  // narrow text
  std::string end;
};

// One named value read out of a lookup's page or out of one of its result entries.
struct FieldEntry {
  std::string name;
  ReadKind read = ReadKind::Text;   // Text, Count or Date
  std::vector<MarkerPair> values;   // alternatives, tried in order
  std::vector<std::string> remove;  // texts taken out of a found value
  MarkerPair section;               // read only between these; empty start: all of the text
  int nth = 1;                      // the start marker's occurrence the value follows
  bool optional = false;            // its absence is no sign of a changed page
  std::string pointer;              // of a Json entry: where the field is (UTF-8, RFC 6901)
};

struct LookupEntry {
  enum class Source { Shipped, Override };

  std::string name;     // "baidu.site"
  std::string service;  // the service as the user knows it (UTF-8)
  std::string title;    // what the lookup reads (UTF-8)
  std::string hostKey;  // the Services.ini key of its host
  std::string method = "GET";
  std::string path;  // template: path and query after the base address
  std::string body;  // template: the POST body
  std::vector<std::pair<std::string, std::string>> headers;
  std::string charset;  // empty: by the reply's Content-Type
  ReadKind read = ReadKind::Page;
  std::vector<MarkerPair> values;   // alternatives, tried in order
  std::vector<std::string> remove;  // texts taken out of a found value (Entries: of each entry)
  std::string prefix;               // PrefixedNumber, ToolbarRank
  int maxNumber = -1;   // the largest value the service gives (PrefixedNumber, ToolbarRank, Count);
                        // -1: no bound
  std::string pattern;  // Entries: one result entry (ECMAScript, narrow)
  std::vector<FieldEntry> fields;  // values read out of the page or out of each entry
  MarkerPair section;              // where on the page the entries are; empty start: all of it
  std::string none;                // the "no result" notice (narrow); empty: the service has none
  std::string refused;  // the notice that it refused the request's picture code or password
  std::vector<std::string> strip;  // texts taken out of the whole page before it is read (narrow)
  std::string backupHostKey;       // a second host of the service the feature may ask instead
  std::string browse;              // template: the page the user opens in the browser
  std::string browseHostKey;       // the host of that page
  std::vector<std::string> verification;  // words of its verification page (narrow): its own,
                                          // then its file's
  std::string pageMarker;                 // what every normal page of this kind carries (narrow)
  // Json: where the value is (UTF-8, RFC 6901); empty: the entry reads fields only, and its value
  // is the reply.
  std::string pointer;
  ReadKind valueType = ReadKind::Text;  // Json: the kind of value it reads (Text, Count or Date)
  std::vector<long> noneStatus;         // Json: HTTP statuses that mean "no result"
  bool asksApiKey = false;              // its path or headers carry the service's {api_key}
  std::map<std::string, std::string, std::less<>> check;  // the known-answer query's placeholders
  std::filesystem::path file;
  int line = 0;
  Source source = Source::Shipped;
};

// One refused entry or file.
struct CatalogueProblem {
  std::filesystem::path file;
  int line = 0;
  std::string reason;  // UTF-8
  // "FILE:LINE: REASON" (UTF-8).
  std::string text() const;
};

class Catalogue final {
 public:
  Catalogue() = default;
  // The shipped entries of SHIPPEDDIR with those of OVERRIDEDIR (when it exists) over them.
  static Catalogue load(const std::filesystem::path& shippedDir,
                        const std::filesystem::path& overrideDir);
  // Where the program's own entries are: share/veltor/services beside the program's bin folder,
  // else the source tree's data/services of a build tree.
  static std::filesystem::path shippedDir();
  // The shipped entries alone, loaded at the first call (for a feature handed bare addresses).
  static std::shared_ptr<const Catalogue> shipped();
  // The placeholders a template may name.
  static const std::vector<std::string_view>& placeholders();
  // The service an entry's {api_key} belongs to: the stem of its file ("sogou" of "sogou.rank"),
  // so a shipped file and its override share one key.
  static std::string apiKeyService(std::string_view lookupName);

  // Safe from any thread; the entry lives as long as the catalogue.
  const LookupEntry* find(std::string_view name) const;
  // Starts reading the shipped files of the entries NAMES on a thread of its own, for a command
  // that knows what it will ask to parse them beside its other set-up; find() of an entry whose
  // file is being read waits for it. One read-ahead per catalogue.
  void readAhead(std::vector<std::string> names) const;
  // Every entry by name (every shipped file read first).
  const std::vector<LookupEntry>& entries() const;
  // The verification words of every entry, each once (every shipped file read first): what tells
  // a verification page among pages read without a lookup.
  std::vector<std::string> verificationWords() const;
  // Every refused entry or file (every shipped file read first).
  std::vector<CatalogueProblem> problems() const;
  // The refusals among what was read so far: every override file, and the shipped files of the
  // entries asked for. What a start reports without reading every shipped file.
  std::vector<CatalogueProblem> loadedProblems() const;

 private:
  struct Files;
  std::shared_ptr<Files> m_files;
};

}  // namespace veltor
