#pragma once

// Reads back what the tests need of an .xlsx file: the cells of the first sheet, its merged
// ranges and column widths, and the font and alignment of each cell style. A minimal zip reader
// over zlib (the sheet parts are deflated) and a scanner for the library's predictable XML.

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace veltor::test {

struct XlsxCell {
  std::string text;  // UTF-8, entities resolved
  std::string type;  // the t attribute: "inlineStr", "s", "n", ...
  int style = 0;
  bool formula = false;
};

struct XlsxStyle {
  std::string font;       // the <font> element
  std::string alignment;  // the <alignment> element, if any
};

struct XlsxSheet {
  std::map<std::string, XlsxCell> cells;  // by reference, "A1"
  std::vector<std::string> merges;        // "A1:G1"
  std::map<int, double> widths;           // by column number from 1
  std::vector<XlsxStyle> styles;          // by style index
  std::string title;                      // the workbook's title property

  const XlsxCell* cell(const std::string& ref) const;
  std::string text(const std::string& ref) const;
};

// The parts of a zip file by name; nullopt when the file is no readable zip.
std::optional<std::map<std::string, std::string>> unzip(const std::filesystem::path& file);
std::optional<XlsxSheet> readXlsx(const std::filesystem::path& file);
// "A" for column 0, "AA" for 26.
std::string columnName(int column);

}  // namespace veltor::test
