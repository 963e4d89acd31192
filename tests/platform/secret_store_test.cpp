// The desktop's secret store as the programs load it: the module, what it answers where there is
// no store (CI, a session without D-Bus), and a round trip where the desktop has one.

#include "platform/secret_store.h"
#include "scoped_env.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

namespace veltor {
namespace {

using Status = SecretStore::Status;

TEST(SecretStoreTest, RoundTripWhereTheDesktopHasAStore) {
  ModuleSecretStore store(VELTOR_KEYCHAIN_DIR);
  const std::string key = "veltor test entry " + std::to_string(::getpid());
  const SecretStore::Reply first = store.read(key);
  // Under ctest the test runs beside a secret service of its own (with_secret_store.sh), which
  // must then answer; run by hand on a machine without a store, there is nothing to try.
  const bool ownService = std::getenv("VELTOR_OWN_SECRET_SERVICE") != nullptr;
  if (first.status == Status::Unavailable && !ownService)
    GTEST_SKIP() << "no secret store: " << first.reason;
  ASSERT_NE(first.status, Status::Unavailable) << first.reason;
  EXPECT_EQ(first.status, Status::NotFound);
  EXPECT_EQ(store.availability().status, Status::Done);
  // A store with no keyring made yet asks the user to make one; without a prompt it refuses.
  const SecretStore::Reply written = store.write(key, "p w,密码");
  if (written.status == Status::Unavailable && !ownService)
    GTEST_SKIP() << "no keyring: " << written.reason;
  ASSERT_EQ(written.status, Status::Done);
  const SecretStore::Reply read = store.read(key);
  EXPECT_EQ(read.status, Status::Done);
  EXPECT_EQ(read.secret, "p w,密码");
  EXPECT_EQ(store.remove(key).status, Status::Done);
  EXPECT_EQ(store.read(key).status, Status::NotFound);
}

TEST(SecretStoreTest, WithoutASessionBusEveryCallIsUnavailableAndNoBusIsStarted) {
  const std::filesystem::path runtime =
      std::filesystem::temp_directory_path() / ("secret-store-" + std::to_string(::getpid()));
  std::filesystem::create_directories(runtime);
  {
    testing::ScopedEnv address("DBUS_SESSION_BUS_ADDRESS", nullptr);
    testing::ScopedEnv folder("XDG_RUNTIME_DIR", runtime.c_str());
    ModuleSecretStore store(VELTOR_KEYCHAIN_DIR);
    for (const SecretStore::Reply& reply :
         {store.availability(), store.read("k"), store.write("k", "secret"), store.remove("k")}) {
      EXPECT_EQ(reply.status, Status::Unavailable);
      EXPECT_NE(reply.reason.find("D-Bus"), std::string::npos) << reply.reason;
      EXPECT_EQ(reply.secret, "");
    }
  }
  // Nothing was made in the runtime folder (no bus was started there).
  EXPECT_TRUE(std::filesystem::is_empty(runtime));
  std::filesystem::remove_all(runtime);
}

TEST(SecretStoreTest, WithoutTheModuleEveryCallIsUnavailable) {
  ModuleSecretStore store(std::filesystem::temp_directory_path() / "no-such-folder");
  EXPECT_EQ(store.read("k").status, Status::Unavailable);
  EXPECT_EQ(store.write("k", "s").status, Status::Unavailable);
  EXPECT_EQ(NoSecretStore().read("k").status, Status::Unavailable);
}

}  // namespace
}  // namespace veltor
