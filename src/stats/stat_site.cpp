/*
 * Reads and writes the stored statistics sites in section MyStat of Config.ini, keeping each view
 * password either inside the scrambled record or in the secret store under a key made of the site
 * name and the program folder. Records pass through statRecordText and parseStatRecord as comma
 * text. read unscrambles a value and asks the store only when the record has two items. save
 * writes the store before the file and gives the store back its old value if the file refuses,
 * then calls moveToSecretStore, which moves the passwords of three-item records until the store
 * refuses one.
 */
#include "stats/stat_site.h"

#include "config/config_layout.h"
#include "platform/charset.h"
#include "platform/comma_text.h"
#include "platform/ini_file.h"
#include "platform/secret_store.h"

#include <charconv>

namespace veltor {
namespace {

// Only ASCII letters are folded; every other byte, including those of multibyte names, must match
// exactly, and differing lengths fail at once.
bool sameNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i];
    char y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// A record in the file without its third item keeps its password in the secret store.
bool holdsPassword(std::string_view plain) { return splitCommaText(plain).size() > 2; }

// Leaves out the password, so provider 0 with id "abc" gives "0,abc".
std::string recordWithoutPassword(const StatRecord& record) {
  return std::to_string(record.provider) + "," + record.id;
}

}  // namespace

// Nothing is quoted, so an id or password holding a comma or a blank comes back as more items when
// parsed again.
std::string statRecordText(const StatRecord& record) {
  return std::to_string(record.provider) + "," + record.id + "," + record.password;
}

StatRecord parseStatRecord(std::string_view plain) {
  const std::vector<std::string> items = splitCommaText(plain);
  // Only an empty text keeps the "no" defaults; a one-item text such as "1" gives an empty id and
  // password.
  if (items.empty()) return StatRecord{};
  StatRecord record;
  int provider = kNoProvider;
  const std::string& first = items[0];
  // The whole first item must parse and be one of the two known providers, so "1x" or "7" give
  // kNoProvider while the other items are still taken.
  const auto [end, error] = std::from_chars(first.data(), first.data() + first.size(), provider);
  record.provider = error == std::errc() && end == first.data() + first.size() &&
                            (provider == kProvider51La || provider == kProviderCnzz)
                        ? provider
                        : kNoProvider;
  record.id = items.size() > 1 ? items[1] : std::string();
  record.password = items.size() > 2 ? items[2] : std::string();
  return record;
}

// absolute and lexically_normal make "./a/../b" and the full path of b give one key; symlinks are
// not resolved.
std::string statPasswordKey(const std::filesystem::path& folder, std::string_view name) {
  // The folder tells apart the sites of two program folders that share a name.
  return "statistics view password: " + narrowToUtf8(name) + " @ " +
         std::filesystem::absolute(folder).lexically_normal().string();
}

StatSites::StatSites(std::filesystem::path folder, SecretStore& secrets)
    : m_folder(std::move(folder)), m_config(m_folder / kConfigFileName), m_secrets(secrets) {}

bool StatSites::configExists() const { return IniFile(m_config).exists(); }

std::vector<std::string> StatSites::names() const {
  return IniFile(m_config).readSection(kStatSitesSection);
}

std::optional<std::string> StatSites::find(std::string_view name) const {
  for (std::string& stored : names()) {
    if (sameNoCase(stored, name)) return std::move(stored);
  }
  return std::nullopt;
}

StatRecord StatSites::read(std::string_view name) const {
  const IniFile ini(m_config);
  // An empty name returns the default record without reading the section.
  if (name.empty()) return StatRecord{};
  const std::string value = ini.readString(kStatSitesSection, name, "");
  const std::string plain = UnscrambleText(value, readScrambleKey(ini));
  StatRecord record = parseStatRecord(plain);
  // A missing key or a three-item record returns as parsed; only a stored two-item record asks the
  // store.
  if (value.empty() || holdsPassword(plain)) return record;
  record.password.clear();
  // The stored spelling of the name is used, falling back to NAME when the file does not list it,
  // so asking for "SITE" finds the password kept under "Site".
  const SecretStore::Reply reply =
      m_secrets.read(statPasswordKey(m_folder, find(name).value_or(std::string(name))));
  if (reply.status == SecretStore::Status::Done) {
    record.password = utf8ToNarrow(reply.secret);
  } else if (reply.status == SecretStore::Status::Unavailable) {
    record.passwordUnreadable =
        gbk("查看密码保存在系统密钥环中，无法读取：") + utf8ToNarrow(reply.reason);
  }
  return record;
}

WriteResult StatSites::save(std::string_view name, const StatRecord& record,
                            std::string_view replacing) {
  const std::string secretKey = statPasswordKey(m_folder, name);
  // The store first, so that the file never names a password the store lacks. Should the file
  // then refuse its write, the store gets back what it held, which the file's record goes with.
  const SecretStore::Reply before = m_secrets.read(secretKey);
  // When the store's read is Unavailable, no write is tried and the whole record, password
  // included, goes scrambled into the file.
  const bool inStore =
      before.status != SecretStore::Status::Unavailable &&
      m_secrets.write(secretKey, narrowToUtf8(record.password)).status == SecretStore::Status::Done;
  IniFile ini(m_config, 0600);
  const ScrambleKey key = readScrambleKey(ini);
  if (const WriteResult refused = ini.update([&](IniFile::Editor& editor) {
        // Deleting REPLACING and writing NAME in one update means a rename never leaves both keys
        // or neither.
        if (!replacing.empty()) editor.deleteKey(kStatSitesSection, replacing);
        editor.writeString(
            kStatSitesSection, name,
            ScrambleText(inStore ? recordWithoutPassword(record) : statRecordText(record), key));
      })) {
    if (inStore && before.status == SecretStore::Status::Done)
      (void)m_secrets.write(secretKey, before.secret);
    else if (inStore)
      (void)m_secrets.remove(secretKey);
    return refused;
  }
  if (!inStore) return std::nullopt;
  // After a rename the old name's store entry is dropped; a failure there is ignored.
  if (!replacing.empty() && replacing != name)
    (void)m_secrets.remove(statPasswordKey(m_folder, replacing));
  // This site is written by now; what is returned is the outcome of moving the other three-item
  // records.
  return moveToSecretStore();
}

WriteResult StatSites::remove(std::string_view name) {
  const std::optional<std::string> stored = find(name);
  // The stored spelling is found before the delete, since find no longer sees the key afterwards;
  // the store key uses that spelling.
  if (const WriteResult refused = IniFile(m_config, 0600).deleteKey(kStatSitesSection, name))
    return refused;
  // A password left behind in the store is never read again; its removal is tidiness only.
  if (stored) (void)m_secrets.remove(statPasswordKey(m_folder, *stored));
  return std::nullopt;
}

WriteResult StatSites::moveToSecretStore() {
  IniFile ini(m_config, 0600);
  // With no file there is nothing to move, and no error.
  if (!ini.exists()) return std::nullopt;
  const ScrambleKey key = readScrambleKey(ini);
  struct Moved {
    std::string name;
    std::string value;  // as read: a record changed since keeps its password in the file
    StatRecord record;
  };
  std::vector<Moved> moved;
  for (std::string& name : ini.readSection(kStatSitesSection)) {
    std::string value = ini.readString(kStatSitesSection, name, "");
    const std::string plain = UnscrambleText(value, key);
    if (!holdsPassword(plain)) continue;
    StatRecord record = parseStatRecord(plain);
    const SecretStore::Status status =
        m_secrets.write(statPasswordKey(m_folder, name), narrowToUtf8(record.password)).status;
    // Stops at the first refusal; passwords already in the store still leave the file, and the
    // rest wait for a later call.
    if (status != SecretStore::Status::Done) break;
    moved.push_back({std::move(name), std::move(value), std::move(record)});
  }
  if (moved.empty()) return std::nullopt;
  return ini.update([&](IniFile::Editor& editor) {
    for (const Moved& site : moved) {
      // The comparison runs inside the update, against the text read before the store was written.
      if (editor.readString(kStatSitesSection, site.name, "") != site.value) continue;
      editor.writeString(kStatSitesSection, site.name,
                         ScrambleText(recordWithoutPassword(site.record), key));
    }
  });
}

std::string StatSites::noSecretStoreNote() const {
  const SecretStore::Reply reply = m_secrets.availability();
  // Any status but Unavailable gives the empty note; otherwise the store's reason comes first.
  if (reply.status != SecretStore::Status::Unavailable) return {};
  return utf8ToNarrow(reply.reason) +
         gbk("：查看密码打乱后保存在 Config.ini 中（仅本人可读），并未加密");
}

}  // namespace veltor
