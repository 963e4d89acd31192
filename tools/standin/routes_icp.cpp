// The filing service on both of its channels: the picture code (a BMP showing a small sum) sets
// the session cookie, and the query action answers only a request that carries that cookie and
// the sum's result; a wrong code or an unknown (expired) session gets the rejection notice.

#include <array>
#include <cstdint>
#include <cstring>

#include "figures.h"
#include "icp_figures.h"
#include "platform/charset.h"
#include "routes.h"

namespace standin {

namespace {

// Emits all sixteen nibbles, most significant first, so the result is always 16 lowercase digits
// with leading zeros; 0x1F gives "000000000000001f".
std::string hex(std::uint64_t value) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  for (int shift = 60; shift >= 0; shift -= 4) text += kDigits[(value >> shift) & 0xF];
  return text;
}

}  // namespace

// The record count depends on the item. A filing number containing "0000" yields none. For a
// domain, a "norecord." prefix yields none, a "tworec." prefix yields two, and anything else
// yields one. Each field comes from stableHash of the item or of item#k.
std::vector<IcpRecord> icpRecords(std::string_view item, bool byLicense) {
  std::size_t count = 1;
  if (byLicense) {
    if (item.find("0000") != std::string_view::npos) count = 0;
  } else if (item.starts_with("norecord.")) {
    count = 0;
  } else if (item.starts_with("tworec.")) {
    count = 2;
  }
  const std::uint64_t seed = stableHash(item);
  // This is the text before the first dot, or the whole item if it has no dot;
  // "tworec.example.test" gives "tworec".
  const std::string label(item.substr(0, item.find('.')));
  std::vector<IcpRecord> records;
  for (std::size_t k = 0; k < count; ++k) {
    const std::uint64_t h = stableHash(std::string(item) + "#" + std::to_string(k));
    IcpRecord record;
    record.sponsor = label + veltor::utf8ToNarrow(k == 0 ? "网络科技有限公司" : "信息技术有限公司");
    record.nature = veltor::utf8ToNarrow(h % 3 == 0 ? "个人" : "企业");
    // 10000000 + seed % 89999999 lies in 10000000..99999998, so the number always has eight
    // digits. Both records share it, and the second record adds the suffix "-2".
    record.license = byLicense ? std::string(item)
                               : veltor::utf8ToNarrow("京ICP备") +
                                     std::to_string(10000000 + seed % 89999999) +
                                     veltor::utf8ToNarrow("号") +
                                     (k == 0 ? std::string() : "-" + std::to_string(k + 1));
    record.siteName = label + veltor::utf8ToNarrow(k == 0 ? "网" : "论坛");
    record.homePage = byLicense ? "www." + label + ".test" : "www." + std::string(item);
    // Year 2005..2012, month 1..12 and day 1..28 come from separate bit ranges of h. Capping the
    // day at 28 makes every combination a real date.
    record.approved = std::to_string(2005 + h % 8) + "-" + std::to_string(1 + (h >> 8) % 12) + "-" +
                      std::to_string(1 + (h >> 16) % 28);
    // 100000 + a value below 900000 gives a six-digit id, 100000..999999.
    record.id = std::to_string(100000 + (h >> 24) % 900000);
    records.push_back(std::move(record));
  }
  return records;
}

namespace detail {

namespace {

// 5 x 7 glyphs of the picture: one string per row, '#' for ink.
const std::array<std::string_view, 7>* glyph(char c) {
  static const std::array<std::string_view, 7> kDigits[10] = {
      {" ### ", "#   #", "#  ##", "# # #", "##  #", "#   #", " ### "},
      {"  #  ", " ##  ", "  #  ", "  #  ", "  #  ", "  #  ", " ### "},
      {" ### ", "#   #", "    #", "   # ", "  #  ", " #   ", "#####"},
      {"#### ", "    #", "    #", " ### ", "    #", "    #", "#### "},
      {"   # ", "  ## ", " # # ", "#  # ", "#####", "   # ", "   # "},
      {"#####", "#    ", "#### ", "    #", "    #", "#   #", " ### "},
      {"  ## ", " #   ", "#    ", "#### ", "#   #", "#   #", " ### "},
      {"#####", "    #", "   # ", "  #  ", " #   ", " #   ", " #   "},
      {" ### ", "#   #", "#   #", " ### ", "#   #", "#   #", " ### "},
      {" ### ", "#   #", "#   #", " ####", "    #", "   # ", " ##  "},
  };
  static const std::array<std::string_view, 7> kPlus = {"     ", "  #  ", "  #  ", "#####",
                                                        "  #  ", "  #  ", "     "};
  static const std::array<std::string_view, 7> kMinus = {"     ", "     ", "     ", "#####",
                                                         "     ", "     ", "     "};
  static const std::array<std::string_view, 7> kEquals = {"     ", "     ", "#####", "     ",
                                                          "#####", "     ", "     "};
  static const std::array<std::string_view, 7> kQuestion = {" ### ", "#   #", "    #", "   # ",
                                                            "  #  ", "     ", "  #  "};
  // Any other character gets nullptr, which pictureOf skips, so it leaves a blank cell.
  if (c >= '0' && c <= '9') return &kDigits[c - '0'];
  if (c == '+') return &kPlus;
  if (c == '-') return &kMinus;
  if (c == '=') return &kEquals;
  if (c == '?') return &kQuestion;
  return nullptr;
}

void putLittle(std::string& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// A 136 x 53 24-bit BMP showing TEXT in dark blue on a light background.
std::string pictureOf(std::string_view text) {
  constexpr int kWidth = 136;
  constexpr int kHeight = 53;
  constexpr int kScale = 4;
  // 136 * 3 = 408 is divisible by 4, so BMP rows need no padding bytes. A width whose row length
  // is not a multiple of 4 would need padding added per row.
  constexpr int kRowBytes = kWidth * 3;  // already a multiple of 4
  std::vector<bool> ink(kWidth * kHeight, false);
  // Each character cell is 6 glyph columns (5 plus a gap) times kScale, so 24 px. For "3+4=?" that
  // is 120 px and left = (136-120)/2 + 2 = 10. The added half gap offsets the trailing empty
  // column so the ink is centred. top = (53-28)/2 = 12.
  const int left = (kWidth - static_cast<int>(text.size()) * 6 * kScale) / 2 + kScale / 2;
  const int top = (kHeight - 7 * kScale) / 2;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto* rows = glyph(text[i]);
    if (!rows) continue;
    for (int y = 0; y < 7; ++y) {
      for (int x = 0; x < 5; ++x) {
        if ((*rows)[y][x] != '#') continue;
        for (int dy = 0; dy < kScale; ++dy) {
          for (int dx = 0; dx < kScale; ++dx) {
            const int px = left + static_cast<int>(i) * 6 * kScale + x * kScale + dx;
            const int py = top + y * kScale + dy;
            // Text wider than the picture (more than five characters, since 6 * 24 = 144 > 136)
            // starts at a negative left. Pixels outside the bitmap are dropped.
            if (px >= 0 && px < kWidth && py >= 0 && py < kHeight) ink[py * kWidth + px] = true;
          }
        }
      }
    }
  }
  // The 14-byte file header plus the 40-byte info header put the pixels at offset 54. The file
  // size is 54 + 408 * 53 = 21678. A positive height means rows are stored bottom-up. 2835 pixels
  // per metre is about 72 dpi.
  std::string bmp = "BM";
  putLittle(bmp, 54 + kRowBytes * kHeight, 4);
  putLittle(bmp, 0, 4);
  putLittle(bmp, 54, 4);
  putLittle(bmp, 40, 4);
  putLittle(bmp, kWidth, 4);
  putLittle(bmp, kHeight, 4);
  putLittle(bmp, 1, 2);
  putLittle(bmp, 24, 2);
  putLittle(bmp, 0, 4);
  putLittle(bmp, kRowBytes * kHeight, 4);
  putLittle(bmp, 2835, 4);
  putLittle(bmp, 2835, 4);
  putLittle(bmp, 0, 4);
  putLittle(bmp, 0, 4);
  for (int y = kHeight - 1; y >= 0; --y) {  // rows bottom-up
    for (int x = 0; x < kWidth; ++x) {
      if (ink[y * kWidth + x])
        bmp += std::string("\x80\x20\x10", 3);  // blue, green, red
      else
        bmp += std::string("\xF0\xF4\xF8", 3);
    }
  }
  return bmp;
}

// The session named by the request's cookie, or empty.
std::string sessionOf(const httplib::Request& req) {
  // A match counts only at the start of the header or after a space or ';', so a cookie such as
  // "XJSESSIONID=" is skipped. The value runs to the next ';' or, when none follows, to the end,
  // since substr clamps the oversized length.
  const std::string cookies = req.get_header_value("Cookie");
  constexpr std::string_view kName = "JSESSIONID=";
  std::size_t at = 0;
  while ((at = cookies.find(kName, at)) != std::string::npos) {
    if (at == 0 || cookies[at - 1] == ' ' || cookies[at - 1] == ';') {
      const std::size_t start = at + kName.size();
      return cookies.substr(start, cookies.find(';', start) - start);
    }
    at += kName.size();
  }
  return {};
}

// The closing filler row spans 8 columns, matching the eight cells recordRows writes per record.
std::string resultPage(std::string_view section) {
  std::string body = "<table width=\"100%\">\n<tr><td align=\"center\" class=\"by\">" +
                     narrowText("序号") + "</td><td align=\"center\" class=\"by\">" +
                     narrowText("主办单位名称") + "</td><td align=\"center\" class=\"by\">" +
                     narrowText("详细信息") + "</td></tr>\n";
  body += section;
  body += "<tr><td height=\"20\" colspan=\"8\" align=\"center\" bgcolor=\"#edf2f8\"/></tr>\n";
  body += "</table>\n";
  return htmlDocument(PageCharset::Utf8, narrowText("备案查询结果"), body);
}

// Rows are numbered from 1. The filing number links to the memo page by the record's id.
std::string recordRows(const std::vector<IcpRecord>& records) {
  std::string rows;
  const std::string cell = "<td align=\"center\" class=\"bxy\">";
  for (std::size_t k = 0; k < records.size(); ++k) {
    const IcpRecord& r = records[k];
    rows += "<tr>\n<td align=\"center\" class=\"bxy2\">" + std::to_string(k + 1) + "</td>\n";
    rows += cell + r.sponsor + "&nbsp;</td>\n";
    rows += cell + r.nature + "</td>\n";
    rows += cell + "<a href=\"/icp/publish/query/icpMemoInfo_login.action?id=" + r.id +
            "\" style=\"color: blue\">" + r.license + "</a></td>\n";
    rows += cell + r.siteName + "</td>\n";
    rows += cell + "<a href=\"http://" + r.homePage + "\" target=\"_blank\">" + r.homePage +
            "</a></td>\n";
    rows += cell + r.approved + "</td>\n";
    rows += "<td align=\"center\" class=\"bxy2\"><a href=\"#\">" + narrowText("详细") +
            "</a></td>\n</tr>\n";
  }
  return rows;
}

}  // namespace

void addIcpRoutes(httplib::Server& server, const ServiceContext& ctx) {
  const ServiceContext* context = &ctx;
  // The picture route is the only place answers are created. The query route later compares
  // against the answer stored for the session.
  server.Get("/validateCode", [context](const httplib::Request& req, httplib::Response& res) {
    IcpDesk& desk = *context->icpDesk;
    std::string session = sessionOf(req);
    std::string question;
    {
      std::lock_guard lock(desk.mutex);
      // The counter both names new sessions and salts the hash, so repeated pictures for one
      // session show different sums.
      const long number = ++desk.pictures;
      // A cookie naming a known session is kept. A missing or unknown one gets a fresh id: "S",
      // the counter, and 16 hex digits.
      if (session.empty() || !desk.answers.count(session))
        session = "S" + std::to_string(number) + hex(stableHash(std::to_string(number)));
      const std::uint64_t h = stableHash(session + "#" + std::to_string(number));
      int a = static_cast<int>(1 + h % 9);
      int b = static_cast<int>(1 + (h >> 8) % 9);
      const bool minus = ((h >> 16) & 1) != 0;
      // For subtraction the larger operand goes first, so the answer is never negative; a=3, b=7
      // gives "7-3=?" with answer 4. Sums range up to 18.
      if (minus && a < b) std::swap(a, b);
      question = std::to_string(a) + (minus ? "-" : "+") + std::to_string(b) + "=?";
      // The new answer replaces any earlier one for the session, so only the latest picture's
      // result is accepted.
      desk.answers[session] = std::to_string(minus ? a - b : a + b);
      desk.latestAnswer = desk.answers[session];
    }
    // The cookie is set on every picture, including for a reused session, so the client always
    // holds the id tied to the shown sum.
    res.set_header("Set-Cookie", "JSESSIONID=" + session + "; Path=/");
    res.set_header("Cache-Control", "no-cache");
    res.set_content(pictureOf(question), "image/bmp");
  });

  server.Post(
      "/icp/publish/query/icpMemoInfo_searchExecute.action",
      [context](const httplib::Request& req, httplib::Response& res) {
        IcpDesk& desk = *context->icpDesk;
        // The presence of mainLicense selects a lookup by filing number; otherwise the domain in
        // siteDomain is used.
        const bool byLicense = req.has_param("mainLicense");
        // Form values arrive as sent: the filing number's %XX are its GBK bytes.
        const std::string item = byLicense ? param(req, "mainLicense") : param(req, "siteDomain");
        const std::string session = sessionOf(req);
        bool accepted = false;
        {
          std::lock_guard lock(desk.mutex);
          const auto it = desk.answers.find(session);
          // The code must equal the answer stored for this session's cookie. A successful check
          // does not erase the answer, so later queries in the same session pass with the same
          // code until a new picture replaces it.
          accepted = it != desk.answers.end() && it->second == param(req, "verifyCode");
          // The expiry domain consumes the session's answer and is rejected. From then on every
          // query in that session fails until a new picture is fetched, which mimics an expired
          // session.
          if (accepted && item == kIcpExpireDomain) {
            desk.answers.erase(it);
            accepted = false;
          }
          // Only queries that passed the code check are counted.
          if (accepted) ++desk.accepted;
        }
        if (!accepted) {
          sendPage(res,
                   htmlDocument(PageCharset::Utf8, narrowText("提示"),
                                "<script>alert('" + narrowText("验证码超时或计算错误！请重新查询") +
                                    "');</script>\n"),
                   PageCharset::Utf8);
          return;
        }
        // Domain faults are applied only after the code check passes; when one answers the
        // request, nothing more is sent.
        if (domainFault(item, req, res, *context, PageCharset::Utf8)) return;
        const auto records = icpRecords(item, byLicense);
        // With no records, a single notice row spanning all eight columns replaces the record
        // rows.
        const std::string section = records.empty()
                                        ? "<tr><td colspan=\"8\" align=\"center\">" +
                                              narrowText("没有符合条件的记录") + "</td></tr>\n"
                                        : recordRows(records);
        sendPage(res, resultPage(section), PageCharset::Utf8);
      });
}

}  // namespace detail
}  // namespace standin
