#pragma once

// The statistics sites the user stores: one key per site in section MyStat of Config.ini, the
// value the scrambled record text "provider,identifier,password" (platform/scramble.h). Plain C++.
//
// Scrambling hides nothing from whoever has the file, so where the desktop has a secret store the
// view password goes there and the record in Config.ini is "provider,identifier" alone. A record
// of three items (written where there was no store, or by an earlier version) is read as it
// stands and its password moves to the store at the next save.

#include "platform/ini_file.h"
#include "platform/scramble.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace veltor {

class IniFile;
class SecretStore;

// The statistics providers by their index in the provider list.
enum StatProvider : int { kNoProvider = -1, kProvider51La = 0, kProviderCnzz = 1 };

struct StatRecord {
  StatRecord() = default;
  StatRecord(int providerIndex, std::string identifier, std::string viewPassword)
      : provider(providerIndex), id(std::move(identifier)), password(std::move(viewPassword)) {}

  int provider = kNoProvider;
  std::string id = "no";
  std::string password = "no";
  // Why the password could not be had (it is kept in the secret store, which did not give it);
  // empty when it could. Nothing is asked with such a record.
  std::string passwordUnreadable;

  bool operator==(const StatRecord&) const = default;
};

// "provider,identifier,password", joined as stored (no quoting).
std::string statRecordText(const StatRecord& record);
// The record of a plain text split by comma-text rules (so a blank or a comma cuts an item);
// "-1,no,no" when it yields no item. A first item that is no known provider gives no provider.
StatRecord parseStatRecord(std::string_view plain);

// The key of NAME's view password in the secret store: the site and the program folder.
std::string statPasswordKey(const std::filesystem::path& folder, std::string_view name);

// Section MyStat of Config.ini in FOLDER, the passwords in SECRETS where it answers. Every call
// reads or writes the file anew. Calls to SECRETS wait at most its time-out.
class StatSites final {
 public:
  StatSites(std::filesystem::path folder, SecretStore& secrets);

  const std::filesystem::path& configFile() const { return m_config; }
  bool configExists() const;
  // The stored names in file order.
  std::vector<std::string> names() const;
  // The stored name equal to NAME without regard to ASCII case, or nullopt.
  std::optional<std::string> find(std::string_view name) const;
  // The record of NAME; "-1,no,no" when it is not stored.
  StatRecord read(std::string_view name) const;
  // Stores RECORD under NAME at the end of the section; a key REPLACING (the old name of an edited
  // site) goes first, in the same write. The password goes to the secret store when it takes it,
  // and so do the passwords still scrambled in the file.
  [[nodiscard]] WriteResult save(std::string_view name, const StatRecord& record,
                                 std::string_view replacing = {});
  [[nodiscard]] WriteResult remove(std::string_view name);
  // Moves the passwords still scrambled in Config.ini into the secret store, each removed from
  // the file once the store holds it. Nothing happens without a store.
  [[nodiscard]] WriteResult moveToSecretStore();
  // What the user is told when the desktop has no secret store, so that a view password goes
  // scrambled into Config.ini (GBK); empty where there is one.
  std::string noSecretStoreNote() const;

 private:
  std::filesystem::path m_folder;
  std::filesystem::path m_config;
  SecretStore& m_secrets;
};

}  // namespace veltor
