/*
 * Gives each mining source its two-letter code and its lookups, binds every lookup once to the
 * service hosts, and cuts phrases out of a reply. Google's layout is decided from a first page by
 * whether the styled lookup finds a "styled" field there, and sourceLookups then hands out the
 * lookup for that layout. PhrasesOf keeps a "Not Found!" placeholder for entries without a phrase
 * so the list keeps page order, and usablePhrase later drops those placeholders and blank phrases.
 */
#include "mining/mining_sources.h"

#include "services/service_hosts.h"

namespace veltor {

std::string_view miningSourceCode(MiningSource source) {
  switch (source) {
    case MiningSource::Baidu:
      return "bd";
    case MiningSource::Google:
      return "gg";
    case MiningSource::Soso:
      return "ss";
    case MiningSource::Sogou:
      return "sg";
    case MiningSource::Taobao:
      return "tb";
  }
  // Reached only for a value outside the five named sources.
  return "";
}

MiningEndpoints MiningEndpoints::build(const ServiceHosts& hosts) {
  MiningEndpoints e;
  e.baiduRelated = Lookup(hosts, "baidu.related");
  e.baiduSuggest = Lookup(hosts, "baidu.suggest");
  e.googleStyled = Lookup(hosts, "google.related");
  e.googlePlain = Lookup(hosts, "google.related_plain");
  e.soso = Lookup(hosts, "soso.related");
  e.sogou = Lookup(hosts, "sogou.related");
  e.taobao = Lookup(hosts, "taobao.suggest");
  e.maker = hosts.base("Maker");
  return e;
}

GoogleLayout DetectGoogleLayout(const MiningEndpoints& e, std::string_view firstPage) {
  // Any styled field found on the page, whatever its value, selects the styled layout; no field
  // selects the plain one.
  return e.googleStyled.field(firstPage, "styled", {}) ? GoogleLayout::Styled : GoogleLayout::Plain;
}

std::vector<const Lookup*> sourceLookups(MiningSource source, const MiningEndpoints& e,
                                         GoogleLayout layout) {
  switch (source) {
    case MiningSource::Baidu:
      return {&e.baiduRelated, &e.baiduSuggest};
    case MiningSource::Google:
      return {layout == GoogleLayout::Styled ? &e.googleStyled : &e.googlePlain};
    case MiningSource::Soso:
      return {&e.soso};
    case MiningSource::Sogou:
      return {&e.sogou};
    case MiningSource::Taobao:
      return {&e.taobao};
  }
  // An out-of-range source gets no lookups and so makes no requests.
  return {};
}

std::vector<std::string> PhrasesOf(const Lookup& lookup, std::string_view reply) {
  std::vector<std::string> phrases;
  for (const std::string& entry : lookup.entries(reply))
    phrases.push_back(lookup.field(entry, "phrase", {}).value_or("Not Found!"));
  return phrases;
}

std::string usablePhrase(std::string_view phrase) {
  if (phrase == "Not Found!") return {};
  std::string text(phrase);
  bool blank = true;
  // For example "a\r\nb" becomes "a  b", while " \t\n" holds only blanks and gives an empty
  // string.
  for (char& c : text) {
    if (c == '\r' || c == '\n') c = ' ';
    if (c != ' ' && c != '\t') blank = false;
  }
  return blank ? std::string() : text;
}

}  // namespace veltor
