/*
 * Gives the HTTP client a callback that reads the catalogue's verification words; the captured
 * shared_ptr keeps that catalogue alive after HOSTS is gone.
 */
#include "services/verification_words.h"

#include "platform/http_client.h"
#include "services/service_hosts.h"

namespace veltor {

void useCatalogueVerificationWords(HttpClient& http, const ServiceHosts& hosts) {
  http.setVerificationWords(
      [catalogue = hosts.sharedCatalogue()] { return catalogue->verificationWords(); });
}

}  // namespace veltor
