/*
 * Tests DomainFault, which returns an empty string for an acceptable domain and a message
 * otherwise. The first test runs a table of inputs: host names, ports, a trailing dot, paths and
 * GBK two-byte characters pass, while separators, blanks, control bytes, empty labels, schemes,
 * query signs, broken lead bytes and over-long labels or totals fail. The second test checks that
 * the message quotes the domain and names a blank or control byte instead of showing it.
 */
#include "core/domain_check.h"

#include "platform/charset.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace veltor {
namespace {

TEST(DomainFault, AcceptsHostNamesAndRefusesWhatCannotBeOne) {
  struct Case {
    std::string domain;
    bool ok;
  };
  // The length cases are the boundaries: a label of 63 letters passes and one of 64 fails, and
  // '=', '?' and '&' are refused in the path as well as in the host.
  const std::vector<Case> cases = {
      {"example.com", true},
      {"www.Example.COM", true},
      {"a-b_c.example.cn", true},
      {"localhost", true},
      {"127.0.0.1:8080", true},
      {"example.com.", true},
      {"a.cn/path/x", true},
      {"a.cn/path/%E4/x.html", true},
      {gbk("中文.com"), true},
      // A GBK pair whose trail byte is ']' (0x5D) or '|' (0x7C) is one character, not a sign.
      {"\x81\x5D.com", true},
      {"a.cn/\x81\x7C", true},
      {"", false},
      {"a]b.com", false},
      {"[a.com", false},
      {"a|b.com", false},
      {"a=b.com", false},
      {"a b.com", false},
      {"a.com\tx", false},
      {std::string("a\0b.com", 7), false},
      {"a..com", false},
      {".a.com", false},
      {"a.com:", false},
      {"a.com:123456", false},
      {"a.com:8x", false},
      {"https://a.com", false},
      {"a.com/x]y", false},
      {"a.com/x|y", false},
      {"a.com/x?y=1", false},
      {"a.com/x&lm=1", false},
      {"a.com/x\ny", false},
      {"\xB0.com", false},  // a lead byte with no trail
      {"a.com\xB0", false},
      {"a.com/\xB0", false},
      {"\x80.com", false},
      {std::string(64, 'a') + ".com", false},
      {std::string(63, 'a') + ".com", true},
      {std::string(200, 'a') + "." + std::string(60, 'b'), false},
      {"a.com/" + std::string(2000, 'x'), false},
  };
  for (const Case& c : cases) {
    // Only whether the fault is empty decides the case; the message is converted with narrowToUtf8
    // just for the failure output.
    const std::string fault = DomainFault(c.domain);
    EXPECT_EQ(fault.empty(), c.ok) << "'" << c.domain << "': " << narrowToUtf8(fault);
  }
}

TEST(DomainFault, MessageNamesTheDomain) {
  const std::string fault = narrowToUtf8(DomainFault("a]b.com"));
  EXPECT_NE(fault.find("a]b.com"), std::string::npos) << fault;
  EXPECT_NE(fault.find("不是有效的域名"), std::string::npos) << fault;
  // A blank cannot be seen in the message: it is named.
  const std::string blank = narrowToUtf8(DomainFault("a b.com"));
  EXPECT_TRUE(blank.ends_with("含有空格")) << blank;
  EXPECT_TRUE(narrowToUtf8(DomainFault("a.com\tx")).ends_with("含有字符 0x09"));
}

}  // namespace
}  // namespace veltor
