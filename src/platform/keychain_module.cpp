#include "platform/keychain_store.h"

#include <QCoreApplication>

#include <clocale>
#include <string>

// The entry point of the module veltor_keychain.so (platform/secret_store.h): a program without
// an application object gets one, which the store's bus connection needs.
extern "C" __attribute__((visibility("default"))) veltor::SecretStore* veltorCreateSecretStore() {
  if (!QCoreApplication::instance()) {
    static int argc = 1;
    static char name[] = "veltor-cli";
    static char* argv[] = {name, nullptr};
    // The application object takes the environment's C locale; the program goes on in its own.
    const std::string locale = std::setlocale(LC_ALL, nullptr);
    // Lives as long as the program: Qt's objects made from here on need it to the end.
    new QCoreApplication(argc, argv);
    std::setlocale(LC_ALL, locale.c_str());
  }
  return new veltor::KeychainStore(QStringLiteral("Veltor"));
}
