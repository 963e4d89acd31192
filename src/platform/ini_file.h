#pragma once

// INI files of the program (Config.ini, History.dat, the caches): GBK narrow text, sections and
// keys matched without regard to ASCII case, values replaced where they stand, new keys at the end
// of their section and new sections at the end of the file.
//
// The store keeps the parsed file it last read or wrote, per path, and reuses it while the file
// on disk is the same one (device, inode, size and modification time): a read or a write then
// costs what it looks up or changes, plus one write of the whole text. A write is a
// read-modify-write under an advisory lock (so two threads or two processes never lose each
// other's updates) that goes to a temporary file in the same folder, is flushed and renamed over
// the old one, so no reader and no crash ever sees half a file. Temporary files a killed writer
// left behind are removed by the next writer. A section or key name that would not read back as
// itself (a "]" in a section name, a key starting with "[" or ";" or holding "=", a name ending
// in a lone GBK lead byte) is never written: the write is refused.

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace veltor {

struct IniDocument;
class IniValues;

// A write the file system refused: the file, and what the user is told.
struct WriteRefused {
  std::filesystem::path path;
  // The errno of the refusal; 0 when the store itself refused (a name that would not read back).
  int error = 0;
  std::string message() const;  // "Unable to write to <path>: <cause>" (UTF-8)
};
// Nothing when the write went through, the refusal otherwise. Every caller decides what a refused
// write means for its user; none may pass it by unseen.
using WriteResult = std::optional<WriteRefused>;

class IniFile final {
 public:
  // SECRETMODE, for a file that may hold a secret (Config.ini): the permission bits a write gives
  // it at most, so a write creates it with them and takes from an existing file the bits they
  // lack (a 0644 file becomes 0600 before the secret is in it). Without it a write creates the
  // file with what the umask leaves of 0666, and a file that exists keeps its bits.
  explicit IniFile(std::filesystem::path path, std::optional<mode_t> secretMode = std::nullopt);

  const std::filesystem::path& path() const { return m_path; }
  bool exists() const;

  // Reads are whole (no length cut); surrounding spaces of keys and values are not part of them.
  std::string readString(std::string_view section, std::string_view key,
                         std::string_view defaultValue) const;
  // Decimal, or hexadecimal after "0x" or "$"; anything else, or a missing key, gives DEFAULTVALUE.
  long long readInteger(std::string_view section, std::string_view key,
                        long long defaultValue) const;
  // Read as an integer; any value other than 0 is true.
  bool readBool(std::string_view section, std::string_view key, bool defaultValue) const;

  bool sectionExists(std::string_view section) const;
  bool valueExists(std::string_view section, std::string_view key) const;
  // Keys of SECTION in file order.
  std::vector<std::string> readSection(std::string_view section) const;
  // Section names in file order.
  std::vector<std::string> readSections() const;
  // KEY=VALUE pairs of SECTION in file order, in one read.
  std::vector<std::pair<std::string, std::string>> readSectionValues(
      std::string_view section) const;
  // The same pairs, read through a small buffer up to the end of the section and never kept: for
  // one look into a file too large to hold (a History.dat of years), whose size then costs only
  // the time to scan it.
  std::vector<std::pair<std::string, std::string>> scanSectionValues(
      std::string_view section) const;
  // Every KEY=VALUE pair of the file with its section, in file order, read through a small buffer
  // (the import of a whole History.dat). A section or key met again is passed again: the caller
  // decides which one counts. ENTER, when given, is called at every section header, of a section
  // without keys too, so that a section met again right after one of its name is told apart.
  // False when the file could not be read.
  bool scanAllValues(const std::function<void(std::string_view section, std::string_view key,
                                              std::string_view value)>& visit,
                     const std::function<void(std::string_view section)>& enter = {}) const;
  // Every value of the file as it is now, to be looked up later as the reads above would have
  // found them now (null when the file is missing or unreadable).
  std::shared_ptr<const IniValues> readAll() const;
  // What readAll() gives, for a file that must not be passed by unread (one that says where
  // requests go): VALUES, or in ERROR the errno of why the file was not read — ENOENT when it is
  // missing, EISDIR for a folder, EINVAL for anything else that is not a regular file (a device,
  // a pipe), EFBIG when it is larger than MAXBYTES, and whatever open or read met (EACCES, EIO).
  struct Strict {
    std::shared_ptr<const IniValues> values;
    int error = 0;
  };
  Strict readAllStrictly(std::size_t maxBytes) const;

  // Each write is one locked read-modify-write of the whole file.
  [[nodiscard]] WriteResult writeString(std::string_view section, std::string_view key,
                                        std::string_view value);
  [[nodiscard]] WriteResult writeInteger(std::string_view section, std::string_view key,
                                         long long value);
  [[nodiscard]] WriteResult writeBool(std::string_view section, std::string_view key, bool value);
  [[nodiscard]] WriteResult deleteKey(std::string_view section, std::string_view key);
  [[nodiscard]] WriteResult eraseSection(std::string_view section);

  // Several changes in one locked read-modify-write (the save at close, a whole group list).
  class Editor;
  [[nodiscard]] WriteResult update(const std::function<void(Editor&)>& change);

  // Removes temporary files that a killed writer left (at the program's start; every write does
  // it as well).
  void removeTemporariesOfKilledWriters() const;

 private:
  std::filesystem::path m_path;
  std::optional<mode_t> m_secretMode;
};

// The values of an INI file at one moment (IniFile::readAll), with the reads of IniFile: the same
// names, defaults and number rules. Immutable, so threads may share it.
class IniValues final {
 public:
  std::string readString(std::string_view section, std::string_view key,
                         std::string_view defaultValue) const;
  long long readInteger(std::string_view section, std::string_view key,
                        long long defaultValue) const;
  bool readBool(std::string_view section, std::string_view key, bool defaultValue) const;
  bool valueExists(std::string_view section, std::string_view key) const;
  // The number KEY holds; nullopt when it is missing or not a number.
  std::optional<long long> integer(std::string_view section, std::string_view key) const;
  // KEY=VALUE pairs of SECTION in file order (the first of each key).
  std::vector<std::pair<std::string, std::string>> sectionValues(std::string_view section) const;

 private:
  friend class IniFile;
  const std::string* find(std::string_view section, std::string_view key) const;

  struct Section {
    std::string name;
    std::vector<std::pair<std::string, std::string>> values;  // the first of each key
  };
  std::vector<Section> m_sections;  // the first of each name
};

// The in-memory form handed to IniFile::update. Same semantics as the single-key writes.
class IniFile::Editor final {
 public:
  Editor();
  ~Editor();
  Editor(Editor&&) noexcept;
  Editor& operator=(Editor&&) noexcept;

  void writeString(std::string_view section, std::string_view key, std::string_view value);
  void writeInteger(std::string_view section, std::string_view key, long long value);
  void writeBool(std::string_view section, std::string_view key, bool value);
  void deleteKey(std::string_view section, std::string_view key);
  void eraseSection(std::string_view section);
  // Every section and key gone: the file is written empty.
  void clear();
  std::string readString(std::string_view section, std::string_view key,
                         std::string_view defaultValue) const;
  // The text as it would be written, line by line.
  std::vector<std::string> lines() const;

 private:
  friend class IniFile;
  IniDocument& doc() const;
  mutable std::unique_ptr<IniDocument> m_doc;
  bool m_refusedName = false;
};

}  // namespace veltor
