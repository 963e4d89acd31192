/*
 * Reads back an .xlsx file just far enough for the tests to inspect it. unzip walks the ZIP
 * central directory and returns each part's bytes by name, inflating deflated parts with zlib.
 * readXlsx then scans sheet1.xml, the shared strings, styles.xml and core.xml with plain string
 * searches rather than an XML parser. Within that scan, elements finds tags by name, attribute
 * pulls one quoted value, and unescape undoes the predefined entities. The result maps references
 * such as "B3" to type, style index, formula flag and text, and adds merges, one-based column
 * widths and each style's raw font and alignment XML.
 */
#include "xlsx_reader.h"

#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>

namespace veltor::test {
namespace {

// Reads an unsigned little-endian integer of 1 to 4 bytes starting at AT, as ZIP headers store
// them; the bytes 01 02 give 0x0201.
std::uint32_t le(const std::string& data, std::size_t at, int bytes) {
  std::uint32_t value = 0;
  for (int i = bytes - 1; i >= 0; --i)
    value = (value << 8) | static_cast<unsigned char>(data[at + static_cast<std::size_t>(i)]);
  return value;
}

// The negative window bits tell zlib the data is raw deflate with no zlib header, as in ZIP
// entries. The output is sized from the central directory, and anything but a complete stream of
// exactly that length yields nullopt.
std::optional<std::string> inflateRaw(std::string_view packed, std::size_t size) {
  std::string out(size, '\0');
  z_stream stream{};
  if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) return std::nullopt;
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
  stream.avail_in = static_cast<uInt>(packed.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  const int result = inflate(&stream, Z_FINISH);
  inflateEnd(&stream);
  if (result != Z_STREAM_END || stream.total_out != size) return std::nullopt;
  return out;
}

// Replaces the five predefined XML entities. Any other entity, such as a numeric one, is copied
// unchanged, and after each entity the index jumps to its ';'.
std::string unescape(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '&') {
      out.push_back(text[i]);
      continue;
    }
    const std::size_t end = text.find(';', i);
    const std::string_view entity = text.substr(i + 1, end - i - 1);
    if (entity == "amp")
      out.push_back('&');
    else if (entity == "lt")
      out.push_back('<');
    else if (entity == "gt")
      out.push_back('>');
    else if (entity == "quot")
      out.push_back('"');
    else if (entity == "apos")
      out.push_back('\'');
    else
      out.append(text.substr(i, end - i + 1));
    i = end;
  }
  return out;
}

// Returns the quoted value of NAME in TAG, or empty if it is absent. The leading space and the
// trailing =" keep "t" from matching inside another name such as "st".
std::string attribute(std::string_view tag, std::string_view name) {
  const std::string key = " " + std::string(name) + "=\"";
  const std::size_t at = tag.find(key);
  if (at == std::string_view::npos) return {};
  const std::size_t start = at + key.size();
  return std::string(tag.substr(start, tag.find('"', start) - start));
}

// Each element NAME (with its content) inside TEXT, in order.
std::vector<std::string_view> elements(std::string_view text, std::string_view name) {
  std::vector<std::string_view> found;
  const std::string open = "<" + std::string(name);
  const std::string close = "</" + std::string(name) + ">";
  std::size_t at = 0;
  while ((at = text.find(open, at)) != std::string_view::npos) {
    // The character after the name must end it, so a search for "c" skips "<col" and "<cols".
    const char next = text[at + open.size()];
    if (next != ' ' && next != '>' && next != '/') {
      at += open.size();
      continue;
    }
    const std::size_t tagEnd = text.find('>', at);
    std::size_t end = tagEnd + 1;
    // Self-closing tags end at their '>'; others run through the next close tag of the same name.
    if (text[tagEnd - 1] != '/') end = text.find(close, tagEnd) + close.size();
    found.push_back(text.substr(at, end - at));
    at = end;
  }
  return found;
}

// The text of every <t> inside ELEMENT, joined (rich and plain strings alike).
std::string stringText(std::string_view element) {
  std::string text;
  for (const std::string_view t : elements(element, "t")) {
    const std::size_t start = t.find('>') + 1;
    // A self-closing <t/> holds no text and is skipped.
    if (t[start - 2] == '/') continue;
    text += unescape(t.substr(start, t.rfind("</t>") - start));
  }
  return text;
}

}  // namespace

const XlsxCell* XlsxSheet::cell(const std::string& ref) const {
  const auto it = cells.find(ref);
  return it == cells.end() ? nullptr : &it->second;
}

std::string XlsxSheet::text(const std::string& ref) const {
  const XlsxCell* found = cell(ref);
  return found ? found->text : std::string();
}

// Converts a zero-based column index to letters in bijective base 26. For 27: the index becomes
// 28, (28 - 1) % 26 = 1 gives 'B', (28 - 1) / 26 = 1 then gives 'A', so the result is "AB".
std::string columnName(int column) {
  std::string name;
  for (++column; column > 0; column = (column - 1) / 26)
    name.insert(name.begin(), static_cast<char>('A' + (column - 1) % 26));
  return name;
}

std::optional<std::map<std::string, std::string>> unzip(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  const std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The end-of-central-directory record is at least 22 bytes. The scan steps back from the last
  // place it can start to find its signature, which allows a trailing archive comment.
  if (data.size() < 22) return std::nullopt;
  std::size_t eocd = data.size() - 22;
  while (le(data, eocd, 4) != 0x06054b50) {
    if (eocd == 0) return std::nullopt;
    --eocd;
  }
  // The entry count is at offset 10 of that record, and the central directory's start offset is at
  // 16.
  const std::uint32_t entries = le(data, eocd + 10, 2);
  std::size_t at = le(data, eocd + 16, 4);
  std::map<std::string, std::string> parts;
  for (std::uint32_t n = 0; n < entries; ++n) {
    // Each central directory header has 46 fixed bytes, then a name, extra field and comment,
    // whose lengths decide where the next header starts.
    if (at + 46 > data.size() || le(data, at, 4) != 0x02014b50) return std::nullopt;
    const std::uint32_t method = le(data, at + 10, 2);
    const std::uint32_t packedSize = le(data, at + 20, 4);
    const std::uint32_t size = le(data, at + 24, 4);
    const std::uint32_t nameLength = le(data, at + 28, 2);
    const std::uint32_t extraLength = le(data, at + 30, 2);
    const std::uint32_t commentLength = le(data, at + 32, 2);
    const std::uint32_t local = le(data, at + 42, 4);
    const std::string name = data.substr(at + 46, nameLength);
    at += 46 + nameLength + extraLength + commentLength;

    if (le(data, local, 4) != 0x04034b50) return std::nullopt;
    // Data begins after the local header's 30 fixed bytes plus its own name and extra lengths,
    // which may differ from the central copy.
    const std::size_t start = local + 30 + le(data, local + 26, 2) + le(data, local + 28, 2);
    const std::string_view packed(data.data() + start, packedSize);
    // Method 0 is stored and 8 is deflated; any other method fails the whole read.
    if (method == 0) {
      parts[name] = std::string(packed);
    } else if (method == 8) {
      auto unpacked = inflateRaw(packed, size);
      if (!unpacked) return std::nullopt;
      parts[name] = std::move(*unpacked);
    } else {
      return std::nullopt;
    }
  }
  return parts;
}

std::optional<XlsxSheet> readXlsx(const std::filesystem::path& file) {
  auto parts = unzip(file);
  // Only the first worksheet is read.
  if (!parts || !parts->count("xl/worksheets/sheet1.xml")) return std::nullopt;
  XlsxSheet sheet;

  std::vector<std::string> shared;
  if (parts->count("xl/sharedStrings.xml"))
    for (const std::string_view si : elements((*parts)["xl/sharedStrings.xml"], "si"))
      shared.push_back(stringText(si));

  const std::string& xml = (*parts)["xl/worksheets/sheet1.xml"];
  for (const std::string_view c : elements(xml, "c")) {
    const std::string_view tag = c.substr(0, c.find('>') + 1);
    XlsxCell cell;
    cell.type = attribute(tag, "t");
    const std::string style = attribute(tag, "s");
    // A cell without an s attribute uses style 0; with no t attribute the type stays empty,
    // meaning a number.
    cell.style = style.empty() ? 0 : std::stoi(style);
    // Any "<f" inside the cell element counts as a formula.
    cell.formula = c.find("<f") != std::string_view::npos;
    if (cell.type == "inlineStr") {
      cell.text = stringText(c);
    } else if (const auto v = elements(c, "v"); !v.empty()) {
      // Strips the three-character "<v>" and the four-character "</v>". A shared-string cell ("s")
      // holds an index into the list built above.
      const std::string_view value = v.front().substr(3, v.front().size() - 7);
      cell.text = cell.type == "s" ? shared.at(std::stoul(std::string(value))) : unescape(value);
    }
    sheet.cells[attribute(tag, "r")] = std::move(cell);
  }
  for (const std::string_view merge : elements(xml, "mergeCell"))
    sheet.merges.push_back(attribute(merge, "ref"));
  // Each <col> covers the one-based columns min to max, and every one of them gets its width.
  for (const std::string_view col : elements(xml, "col")) {
    const int min = std::stoi(attribute(col, "min"));
    const int max = std::stoi(attribute(col, "max"));
    for (int n = min; n <= max; ++n) sheet.widths[n] = std::stod(attribute(col, "width"));
  }

  const std::string& styles = (*parts)["xl/styles.xml"];
  const auto fontsBlock = elements(styles, "fonts");
  const auto xfsBlock = elements(styles, "cellXfs");
  if (fontsBlock.empty() || xfsBlock.empty()) return std::nullopt;
  const auto fonts = elements(fontsBlock.front(), "font");
  // Each cellXfs entry becomes one style, indexed as cell style numbers are, holding the raw
  // <font> element it points to and its <alignment> element if any.
  for (const std::string_view xf : elements(xfsBlock.front(), "xf")) {
    XlsxStyle style;
    style.font = std::string(fonts.at(std::stoul(attribute(xf, "fontId"))));
    if (const auto alignment = elements(xf, "alignment"); !alignment.empty())
      style.alignment = std::string(alignment.front());
    sheet.styles.push_back(std::move(style));
  }
  // The offsets 10 and 21 strip "<dc:title>" (10 characters) and "</dc:title>" (11 more).
  if (const auto title = elements((*parts)["docProps/core.xml"], "dc:title"); !title.empty())
    sheet.title = unescape(title.front().substr(10, title.front().size() - 21));
  return sheet;
}

}  // namespace veltor::test
