#include "mining/mining_sources.h"

#include "core/service_hosts.h"
#include "fetch/extract.h"
#include "platform/charset.h"
#include "platform/regexp.h"

namespace veltor {
namespace {

constexpr std::string_view kStyledMarker = "<p style=\"margin:4px 8px\">";

const PhraseProfile kBaiduRelated{"gb2312", "",   "", u"(<th><a href=\")((.|\\n)*?)(<\\/a>)",
                                  "\">",    "</", ""};
const PhraseProfile kBaiduSuggest{"gb2312", "[", "]", u"\\\"((.|\\n)*?)\\\"", "\"", "\"", ""};
const PhraseProfile kGoogleStyled{
    "utf-8", "",    "",           u"(<p style=\"margin:4px 8px\">)((.|\\n)*?)(<\\/p>)",
    "\">",   "</a", kStyledMarker};
const PhraseProfile kGooglePlain{"utf-8", "", "", u"(<p>)((.|\\n)*?)(<\\/p>)", "\" >", "</a", ""};
const PhraseProfile kSoso{"gb2312", "",   "", u"(<td valign=\"top\">)((.|\\n)*?)(<\\/td>)",
                          ";\">",   "</", ""};
const PhraseProfile kSogou{"gb2312",   "<table id=\"hint_container\" class=\"hint\">",
                           "</table>", u"(<a href=\")((.|\\n)*?)(<\\/a>)",
                           ">",        "</",
                           ""};
const PhraseProfile kTaobao{"utf-8", "", "", u"(\\[\")((.|\\n)*?)(\",)", "[\"", "\",", ""};

}  // namespace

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
  return "";
}

MiningEndpoints MiningEndpoints::build(const ServiceHosts& hosts) {
  MiningEndpoints e;
  e.baiduRelated = hosts.base("BaiduSearch") + "/s?wd=";
  e.baiduSuggest = hosts.base("BaiduSuggest") + "/su?wd=";
  e.google = hosts.base("GoogleSearch") + "/search?hl=zh-CN&q=";
  e.soso = hosts.base("SosoSearch") + "/q?pid=s.idx&w=";
  e.sogou = hosts.base("SogouSearch") + "/web?query=";
  e.taobao = hosts.base("TaobaoSuggest") + "/sug?q=";
  e.maker = hosts.base("Maker");
  return e;
}

GoogleLayout DetectGoogleLayout(std::string_view firstPage) {
  return FindMarker(firstPage, kStyledMarker) != std::string_view::npos ? GoogleLayout::Styled
                                                                        : GoogleLayout::Plain;
}

std::vector<SourceRequest> sourceRequests(MiningSource source, const MiningEndpoints& e,
                                          std::string_view q, GoogleLayout layout) {
  const std::string typed(q);
  switch (source) {
    case MiningSource::Baidu:
      return {{e.baiduRelated + typed, &kBaiduRelated},
              {e.baiduSuggest + PercentEncode(narrowToUtf8(q)), &kBaiduSuggest}};
    case MiningSource::Google:
      return {{e.google + typed, layout == GoogleLayout::Styled ? &kGoogleStyled : &kGooglePlain}};
    case MiningSource::Soso:
      return {{e.soso + typed, &kSoso}};
    case MiningSource::Sogou:
      return {{e.sogou + typed, &kSogou}};
    case MiningSource::Taobao:
      return {{e.taobao + typed, &kTaobao}};
  }
  return {};
}

std::vector<std::string> PhrasesOf(const PhraseProfile& profile, std::string_view reply,
                                   TRegExp& re) {
  std::string part;
  if (profile.partStart.empty()) {
    part.assign(reply);
  } else {
    // A reply without the searched part yields nothing (TextBetween would give "Not Found!").
    if (FindMarker(reply, profile.partStart) == std::string_view::npos) return {};
    part = TextBetween(reply, profile.partStart, profile.partEnd);
  }
  if (part.empty()) return {};
  re.Pattern.assign(profile.pattern);
  re.IgnoreCase = true;
  re.Global = true;
  std::vector<std::string> phrases;
  for (const std::u16string& match : re.Execute(widen(part))) {
    std::string entry = narrow(match);
    if (!profile.removeFromMatch.empty()) entry = removeAllNoCase(entry, profile.removeFromMatch);
    phrases.push_back(TextBetween(entry, profile.phraseStart, profile.phraseEnd));
  }
  return phrases;
}

std::string usablePhrase(std::string_view phrase) {
  if (phrase == "Not Found!") return {};
  std::string text(phrase);
  bool blank = true;
  for (char& c : text) {
    if (c == '\r' || c == '\n') c = ' ';
    if (c != ' ' && c != '\t') blank = false;
  }
  return blank ? std::string() : text;
}

}  // namespace veltor
