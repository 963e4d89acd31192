#include "mining/mining_files.h"

#include "platform/charset.h"
#include "platform/safe_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <system_error>

namespace veltor {
namespace {

// Longest name a Linux file system takes, in bytes.
constexpr std::size_t kMaxNameBytes = 255;

// TEXT (narrow) as a safe piece of a file name, in UTF-8.
std::string safeNamePart(std::string_view text) {
  std::string utf8 = narrowToUtf8(text);
  for (char& c : utf8) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7F || c == '/' || c == '\\' || c == ':' || c == '*' || c == '?' ||
        c == '"' || c == '<' || c == '>' || c == '|')
      c = '_';
  }
  for (std::size_t at = utf8.find(".."); at != std::string::npos; at = utf8.find("..", at))
    utf8.replace(at, 2, "__");
  return utf8;
}

// Cuts UTF-8 TEXT to at most MAXBYTES without splitting a character.
std::string cutUtf8(std::string text, std::size_t maxBytes) {
  if (text.size() <= maxBytes) return text;
  std::size_t end = maxBytes;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  text.resize(end);
  return text;
}

std::string withLineEnd(std::string_view line) {
  std::string text(line);
  text += "\r\n";
  return text;
}

}  // namespace

std::string MiningFileName(std::string_view keyword, std::string_view supplement,
                           const std::tm& day, std::size_t lineCount) {
  char date[40];
  std::snprintf(date, sizeof date, "-%02d%02d%02d-", day.tm_year % 100, day.tm_mon + 1,
                day.tm_mday);
  const std::string tail =
      std::string(date) + std::to_string(lineCount / kMiningFileLines + 1) + ".txt";
  std::string words = safeNamePart(keyword);
  if (!supplement.empty()) words += "+" + safeNamePart(supplement);
  // A name of dots alone would be a hidden file or no name at all.
  if (!words.empty() && words.front() == '.') words.front() = '_';
  return cutUtf8(std::move(words), kMaxNameBytes - tail.size()) + tail;
}

std::string MiningHeader(std::string_view keyword, std::string_view makerUrl) {
  return "[" + std::string(keyword) + gbk("]长尾词挖掘结果 By Veltor(") + std::string(makerUrl) +
         ")";
}

int createResultFile(const std::filesystem::path& file, std::string_view header,
                     std::filesystem::path* refused) {
  const std::filesystem::path folder = file.parent_path();
  if (refused) *refused = folder;
  if (const int error = checkDataSubfolder(folder)) return error;
  if (refused) *refused = file;
  // Written beside the target and renamed over it, so a reader never sees half a header.
  std::filesystem::path temp;
  const int fd = createTemporaryBeside(file, temp);
  if (fd < 0) return errno;
  if (::fchmod(fd, 0644) != 0 || writeWhole(fd, withLineEnd(header)) != 0) {
    const int error = errno;
    ::close(fd);
    ::unlink(temp.c_str());
    return error;
  }
  return replaceWithTemporary(fd, temp, file);
}

int appendResultLines(const std::filesystem::path& file, std::string_view header,
                      std::span<const std::string> lines, std::filesystem::path* refused) {
  std::error_code error;
  if (!std::filesystem::exists(std::filesystem::symlink_status(file, error))) {
    if (const int failed = createResultFile(file, header, refused)) return failed;
  } else if (const int failed = checkDataSubfolder(file.parent_path())) {
    if (refused) *refused = file.parent_path();
    return failed;
  }
  std::string text;
  for (const std::string& line : lines) {
    text += line;
    text += "\r\n";
  }
  return appendWhole(file, text, refused);
}

}  // namespace veltor
