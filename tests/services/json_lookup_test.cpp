// Catalogue entries that read JSON: the outcome of each kind of reply (a value of its kind, the
// statuses that mean "no result", replies that are no JSON, lack the pointer or hold a value of
// another kind, replies beyond the bounds), read without the network.

#include "services/json_reply.h"
#include "services/lookup.h"

#include "platform/charset.h"
#include "platform/http_client.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace veltor {
namespace {

namespace fs = std::filesystem;
using Kind = Outcome::Kind;

// Writes a one-file catalogue into a temporary directory named by process id, loads it as the
// shipped directory with no override folder, and turns hand-built replies into outcomes through
// `Lookup`.
class JsonLookupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_dir = fs::temp_directory_path() / ("veltor-json-" + std::to_string(::getpid()));
    fs::remove_all(m_dir);
    fs::create_directories(m_dir);
    // The `rank` entry reads one count at `/data/rank`, bounded by `max = 10`, and treats 404 as
    // no result. The `info` entry has no `value`, only four fields. `since` sits under the key
    // "a/b", written `~1`, and `note` may be absent.
    std::ofstream(m_dir / "svc.toml")
        << "service = '服务'\nhost = 'SogouRank'\n"
           "[lookups.rank]\ntitle = 'r'\npath = '/r?d={domain}'\nread = 'json'\n"
           "value = '/data/rank'\ntype = 'count'\nmax = 10\nnone_status = [404]\n"
           "check = { domain = 'a.com' }\n"
           "[lookups.info]\ntitle = 'i'\npath = '/i?d={domain}'\nread = 'json'\n"
           "check = { domain = 'a.com' }\n"
           "[lookups.info.fields]\n"
           "title = '/items/0/title'\n"
           "total = { value = '/total', read = 'count' }\n"
           "since = { value = '/a~1b/since', read = 'date' }\n"
           "note = { value = '/note', optional = true }\n";
    // Shipped files are read at first use, so `problems()` reads the whole file here. Any problem
    // stops every test before it starts.
    m_catalogue = Catalogue::load(m_dir, {});
    // The streamed message is only evaluated when the assertion fails, so `front()` is only
    // reached on a non-empty list.
    ASSERT_TRUE(m_catalogue.problems().empty()) << m_catalogue.problems().front().text();
  }
  void TearDown() override { fs::remove_all(m_dir); }

  // Builds a reply with the given status and body and hands it to `Lookup::read` with the domain
  // a.com. The base address only sits in the `Lookup`.
  Outcome read(std::string_view name, long status, std::string body) const {
    HttpReply reply;
    reply.status = status;
    reply.body = std::move(body);
    // Even the HTML bodies carry this type, so a "not JSON" outcome comes from the body itself.
    reply.contentType = "application/json";
    return Lookup(m_catalogue, name, "http://127.0.0.1:9").read(reply, {"a.com"});
  }

  fs::path m_dir;
  Catalogue m_catalogue;
};

TEST_F(JsonLookupTest, EachReplyGivesItsOutcome) {
  struct Case {
    long status;
    std::string body;
    Kind kind;
    std::string value;  // Value: the value; Changed: a part of the cause (UTF-8)
  };
  // A valid reply with rank 3, padded so the whole is kMaxJsonReply + 28 bytes (26 before the
  // padding, 2 after). The expected cause is the size, not the value.
  std::string oversized = R"({"data":{"rank":3},"pad":")";
  oversized.append(kMaxJsonReply, 'x');
  oversized += "\"}";
  // 404 gives None whatever the body, while 500, which is not in `none_status`, gives Failed. A
  // count in a string is accepted. 11, -1 and 7.5 fall outside the whole numbers 0 to 10 that
  // `max` allows.
  const std::vector<Case> cases = {
      {200, R"({"data":{"rank":7}})", Kind::Value, "7"},
      {200, R"({"data":{"rank":"7"}})", Kind::Value, "7"},  // a count written as digits
      {200, R"({"data":{"rank":0},"more":[1,2]})", Kind::Value, "0"},
      {404, R"({"error":"none"})", Kind::None, ""},
      {404, "<html>not found</html>", Kind::None, ""},  // the status says it, whatever the body
      {200, R"({"data":{}})", Kind::Changed, "/data/rank 不在回复中"},
      {200, R"({"data":[7]})", Kind::Changed, "/data/rank 不在回复中"},
      {200, R"({"data":{"rank":"seven"}})", Kind::Changed, "/data/rank 处不是 0 到 10 的数：seven"},
      {200, R"({"data":{"rank":11}})", Kind::Changed, "/data/rank 处不是 0 到 10 的数：11"},
      {200, R"({"data":{"rank":-1}})", Kind::Changed, "/data/rank 处不是"},
      {200, R"({"data":{"rank":7.5}})", Kind::Changed, "/data/rank 处不是"},
      {200, R"({"data":{"rank":null}})", Kind::Changed, "/data/rank 处不是 0 到 10 的数：null"},
      {200, R"({"data":{"rank":{"v":7}}})", Kind::Changed, "对象或数组"},
      {200, "<html><body>rank 7</body></html>", Kind::Changed, "回复不是 JSON，读不到 /data/rank"},
      {200, R"({"data":{"rank":7})", Kind::Changed, "回复不是 JSON"},  // cut short
      {200, "", Kind::Changed, "回复不是 JSON"},
      {200, oversized, Kind::Changed, "回复超过 1 MB"},
      {200, std::string(100, '[') + std::string(100, ']'), Kind::Changed, "JSON 嵌套过深"},
      {500, R"({"data":{"rank":7}})", Kind::Failed, ""},
  };
  for (const Case& c : cases) {
    const Outcome o = read("svc.rank", c.status, c.body);
    // Failure messages show at most 60 bytes, since one body is over 1 MB.
    const std::string shown = c.body.substr(0, 60);
    EXPECT_EQ(o.kind, c.kind) << shown;
    if (c.kind == Kind::Value) {
      EXPECT_EQ(o.value, c.value) << shown;
    }
    // For Changed, the value column is a UTF-8 piece of the cause, so the cause is narrowed before
    // searching. The full reason names the entry and is compared in GBK.
    if (c.kind == Kind::Changed) {
      EXPECT_NE(narrowToUtf8(o.cause).find(c.value), std::string::npos)
          << shown << " -> " << narrowToUtf8(o.cause);
      EXPECT_EQ(o.reason(), gbk("页面结构已变化：svc.rank"));
    }
  }
}

// An entry of fields alone: the reply is the value when every field not called optional is there
// and of its kind; each is read by its pointer (escaped keys, array indexes).
TEST_F(JsonLookupTest, FieldsAreReadByTheirPointersAndEachMissingOneIsNamed) {
  // A separate `Lookup` on the same entry reads single fields and the summary from the Value
  // outcome.
  const Lookup info(m_catalogue, "svc.info", "http://127.0.0.1:9");
  // `title` holds an escaped newline and `total` is a count in digits. `note` is left out, which
  // an optional field allows.
  const std::string whole =
      R"({"items":[{"title":"第一\n条"}],"total":"1234","a/b":{"since":"2012-3-5"}})";
  const Outcome o = read("svc.info", 200, whole);
  ASSERT_EQ(o.kind, Kind::Value) << narrowToUtf8(o.cause);
  EXPECT_EQ(info.field(o.value, "title", {}), gbk("第一 条")) << "control characters go";
  EXPECT_EQ(info.field(o.value, "total", {}), "1234");
  EXPECT_EQ(info.field(o.value, "since", {}), "2012-3-5");
  EXPECT_EQ(info.field(o.value, "note", {}), std::nullopt);
  // The summary lists the present fields in name order (since, title, total) rather than the
  // file's order, and skips the absent `note`.
  EXPECT_EQ(info.summary(o.value, {}), gbk("since=2012-3-5, title=第一 条, total=1234"));

  struct Case {
    std::string body;
    std::string cause;  // UTF-8
  };
  // Each body breaks one required field, and its cause names the field, its pointer and the
  // offending text. The last body has the key "00", not element 0.
  const std::vector<Case> cases = {
      {R"({"items":[],"total":1,"a/b":{"since":"2012-3-5"}})",
       "字段 title：/items/0/title 不在回复中"},
      {R"({"items":[{"title":"t"}],"total":"many","a/b":{"since":"2012-3-5"}})",
       "字段 total：/total 处不是数字：many"},
      {R"({"items":[{"title":"t"}],"total":1,"a/b":{"since":"soon"}})",
       "字段 since：/a~1b/since 处不是日期：soon"},
      // "/items/00" is no index of RFC 6901.
      {R"({"items":{"00":{"title":"t"}},"total":1,"a/b":{"since":"2012-3-5"}})",
       "字段 title：/items/0/title 不在回复中"},
  };
  for (const Case& c : cases) {
    const Outcome changed = read("svc.info", 200, c.body);
    EXPECT_EQ(changed.kind, Kind::Changed) << c.body;
    EXPECT_NE(narrowToUtf8(changed.cause).find(c.cause), std::string::npos)
        << narrowToUtf8(changed.cause);
  }
}

TEST(JsonReply, PointersFollowRfc6901) {
  const JsonReply json =
      JsonReply::parse(R"({"":1,"a/b":2,"m~n":3,"list":[10,20],"s":"x","t":true,"n":null,"o":{}})");
  ASSERT_TRUE(json.ok());
  struct Case {
    std::string pointer;
    JsonReply::Kind kind;
    std::string text;
  };
  using K = JsonReply::Kind;
  // "/" reaches the empty key, while "" is the whole document. "-" and "01" are no array index, a
  // pointer without a leading "/" is Missing, and "/s/0" cannot descend into a string.
  const std::vector<Case> cases = {
      {"/", K::Number, "1"},        {"/a~1b", K::Number, "2"},   {"/m~0n", K::Number, "3"},
      {"/list/1", K::Number, "20"}, {"/list/2", K::Missing, ""}, {"/list/-", K::Missing, ""},
      {"/list/01", K::Missing, ""}, {"/s", K::String, "x"},      {"/t", K::Boolean, "true"},
      {"/n", K::Null, ""},          {"/o", K::Container, ""},    {"", K::Container, ""},
      {"/s/0", K::Missing, ""},     {"s", K::Missing, ""},       {"/m~2n", K::Missing, ""},
  };
  for (const Case& c : cases) {
    const JsonReply::Found found = json.at(c.pointer);
    EXPECT_EQ(found.kind, c.kind) << c.pointer;
    EXPECT_EQ(found.text, c.text) << c.pointer;
  }
  // An empty string means the pointer is valid: "~01" is "~0" followed by "1", giving the key
  // "b~1". A missing leading "/" or a bare trailing "~" gives a problem.
  EXPECT_EQ(jsonPointerProblem("/a/b~01"), "");
  EXPECT_NE(jsonPointerProblem("a"), "");
  EXPECT_NE(jsonPointerProblem("/a~"), "");
}

}  // namespace
}  // namespace veltor
