#pragma once

// What a bare libcurl loop sets on its handle to make exactly the program's requests: its user
// agent, its encodings, a cookie store, redirects followed, no signals.

#include "platform/http_client.h"

#include <curl/curl.h>

namespace veltor::bench {

inline void askAsTheProgram(CURL* h) {
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_USERAGENT, HttpClient::userAgent());
  curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, HttpClient::acceptEncoding());
  curl_easy_setopt(h, CURLOPT_COOKIEFILE, "");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
}

}  // namespace veltor::bench
