#include "core/domain_check.h"

#include "platform/charset.h"

#include <cstddef>

namespace veltor {

namespace {

constexpr std::size_t kMaxHost = 253;
constexpr std::size_t kMaxLabel = 63;
constexpr std::size_t kMaxDomain = 1024;

bool isLead(unsigned char b) { return b >= 0x81 && b <= 0xFE; }
bool isTrail(unsigned char b) { return b >= 0x40 && b <= 0xFE && b != 0x7F; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isHostChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || isDigit(c) || c == '-' || c == '_';
}
// Bytes a path may not hold: they would end a line, a section or key name, or a cached record,
// or add a parameter to the address of a service query.
bool isBadPathChar(char c) {
  const auto b = static_cast<unsigned char>(c);
  if (b <= 0x20 || b == 0x7F) return true;
  for (char bad : std::string_view("[]|=&?#\"'<>\\")) {
    if (c == bad) return true;
  }
  return false;
}

std::string refused(std::string_view domain, std::string_view why) {
  return gbk("“") + std::string(domain) + gbk("”不是有效的域名：") + std::string(why);
}

std::string shown(char c) {
  const auto b = static_cast<unsigned char>(c);
  if (b < 0x20 || b >= 0x7F) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    return std::string("0x") + kHex[b >> 4] + kHex[b & 0x0F];
  }
  return std::string(1, c);
}

// Why a character has no place in a domain; a blank is named, as it cannot be seen.
std::string containsChar(char c) {
  if (c == ' ') return gbk("含有空格");
  return gbk("含有字符 ") + shown(c);
}

}  // namespace

std::string normaliseDomain(std::string_view typed) {
  std::string text = asciiLower(removeAllNoCase(typed, "http://"));
  while (!text.empty() && text.back() == '/') text.pop_back();
  return text;
}

std::string DomainFault(std::string_view domain) {
  if (domain.empty()) return gbk("请输入查询的域名！");
  if (domain.size() > kMaxDomain) return refused(domain.substr(0, 64), gbk("太长"));

  // Walk by characters: a GBK pair is one, and its trail byte may look like any ASCII sign.
  const std::size_t slash = domain.find('/');
  bool inHost = true;
  bool inPort = false;
  std::size_t hostEnd = domain.size();
  std::size_t label = 0;
  std::size_t portDigits = 0;
  for (std::size_t i = 0; i < domain.size(); ++i) {
    const char c = domain[i];
    const auto b = static_cast<unsigned char>(c);
    if (inHost && i == slash) {
      inHost = false;
      hostEnd = i;
    }
    if (isLead(b)) {
      if (i + 1 >= domain.size() || !isTrail(static_cast<unsigned char>(domain[i + 1])))
        return refused(domain, gbk("含有不完整的汉字"));
      if (inPort) return refused(domain, gbk("端口号不对"));
      if (inHost) label += 2;
      ++i;
      continue;
    }
    if (b >= 0x80) return refused(domain, containsChar(c));
    if (!inHost) {
      if (isBadPathChar(c)) return refused(domain, containsChar(c));
      continue;
    }
    if (inPort) {
      if (!isDigit(c) || ++portDigits > 5) return refused(domain, gbk("端口号不对"));
      continue;
    }
    if (c == '.' || c == ':') {
      if (label == 0) return refused(domain, gbk("有空的域名段"));
      label = 0;
      if (c == ':') inPort = true;
      continue;
    }
    if (!isHostChar(c)) return refused(domain, containsChar(c));
    if (++label > kMaxLabel) return refused(domain, gbk("域名段太长"));
  }
  if (inPort && portDigits == 0) return refused(domain, gbk("端口号不对"));
  if (hostEnd == 0) return refused(domain, gbk("没有主机名"));
  if (!inPort && label == 0 && domain[hostEnd - 1] != '.')
    return refused(domain, gbk("没有主机名"));
  if (hostEnd > kMaxHost) return refused(domain, gbk("主机名太长"));
  return {};
}

}  // namespace veltor
