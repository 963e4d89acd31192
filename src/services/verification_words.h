#pragma once

// The catalogue's verification words handed to the HTTP client, for the pages it fetches without a
// lookup (a linked site, a site's own keywords, the verification window's page): the same words
// the lookups tell such a page by.

namespace veltor {

class HttpClient;
class ServiceHosts;

// HTTP reads the words of every entry of HOSTS' catalogue at the first page it must judge.
void useCatalogueVerificationWords(HttpClient& http, const ServiceHosts& hosts);

}  // namespace veltor
