#include "platform/keychain_store.h"

#include <QCoreApplication>

// The entry point of the module veltor_keychain.so (platform/secret_store.h): a program without
// an application object gets one, which the store's bus connection needs.
extern "C" __attribute__((visibility("default"))) veltor::SecretStore* veltorCreateSecretStore() {
  if (!QCoreApplication::instance()) {
    static int argc = 1;
    static char name[] = "veltor-cli";
    static char* argv[] = {name, nullptr};
    // Lives as long as the program: Qt's objects made from here on need it to the end.
    new QCoreApplication(argc, argv);
  }
  return new veltor::KeychainStore(QStringLiteral("Veltor"));
}
