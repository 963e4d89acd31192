#include "platform/secret_store.h"

#include <dlfcn.h>

namespace veltor {
namespace {

SecretStore::Reply noStore() {
  return {SecretStore::Status::Unavailable, {}, "没有可用的系统密钥环"};
}

using CreateSecretStore = SecretStore* (*)();

}  // namespace

SecretStore::Reply NoSecretStore::read(const std::string&) { return noStore(); }
SecretStore::Reply NoSecretStore::write(const std::string&, const std::string&) {
  return noStore();
}
SecretStore::Reply NoSecretStore::remove(const std::string&) { return noStore(); }
SecretStore::Reply NoSecretStore::availability() { return noStore(); }

ModuleSecretStore::ModuleSecretStore(std::filesystem::path programDir)
    : m_programDir(std::move(programDir)) {}

ModuleSecretStore::~ModuleSecretStore() = default;

SecretStore& ModuleSecretStore::store() {
  // call_once runs the load on the first call of any forwarding method, once per object, even
  // across threads; afterwards m_store is never null.
  std::call_once(m_loaded, [this] {
    // The module stays loaded until the program ends: the store it made lives in it.
    for (const std::filesystem::path& path :
         {m_programDir / "veltor_keychain.so", m_programDir / "../lib/veltor/veltor_keychain.so"}) {
      // Tries the program's folder, then the installed library folder; a module without the
      // factory symbol, or whose factory returns null, moves on to the next path.
      void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
      if (!module) continue;
      if (auto create =
              reinterpret_cast<CreateSecretStore>(::dlsym(module, "veltorCreateSecretStore"))) {
        m_store.reset(create());
        if (m_store) return;
      }
    }
    m_store = std::make_unique<NoSecretStore>();
  });
  return *m_store;
}

SecretStore::Reply ModuleSecretStore::read(const std::string& key) { return store().read(key); }

SecretStore::Reply ModuleSecretStore::write(const std::string& key, const std::string& secret) {
  return store().write(key, secret);
}

SecretStore::Reply ModuleSecretStore::remove(const std::string& key) { return store().remove(key); }

SecretStore::Reply ModuleSecretStore::availability() { return store().availability(); }

}  // namespace veltor
