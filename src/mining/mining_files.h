#pragma once

// The result files of long-tail mining in the Keywords folder of the program folder: their names,
// their header line and the appending of chunks of list lines (narrow text, CR LF line ends).

#include <ctime>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

namespace veltor {

inline constexpr std::string_view kKeywordsFolderName = "Keywords";
// Lines per chunk, and lines per file number.
inline constexpr std::size_t kMiningChunkLines = 500;
inline constexpr std::size_t kMiningFileLines = 100000;

// The file name for a list of LINECOUNT lines written on DAY: keyword ["+" supplement] "-yymmdd-"
// number ".txt", number = LINECOUNT / 100000 + 1. The typed words are made safe for a file name:
// "/", "\", control characters, the characters other systems refuse (: * ? " < > |) and ".." turn
// into "_", so a name never leaves the folder, and the words are shortened to keep the name within
// the file system's length. The result is UTF-8 (the file system's names).
std::string MiningFileName(std::string_view keyword, std::string_view supplement,
                           const std::tm& day, std::size_t lineCount);

// "[" keyword "]长尾词挖掘结果 By Veltor(" maker ")" (narrow).
std::string MiningHeader(std::string_view keyword, std::string_view makerUrl);

// Creates FILE anew (replacing it) holding only HEADER. 0, or the errno of the refusal, with the
// file or folder that refused in REFUSED when given: the Keywords folder when it is a symlink
// (which would put the results elsewhere), FILE otherwise.
int createResultFile(const std::filesystem::path& file, std::string_view header,
                     std::filesystem::path* refused = nullptr);

// Appends LINES to FILE, creating it with HEADER first when it does not exist: all of them or, when
// refused, none. 0, or the errno of the refusal, with what refused in REFUSED when given (FILE,
// its folder, or the folder's append journal).
int appendResultLines(const std::filesystem::path& file, std::string_view header,
                      std::span<const std::string> lines, std::filesystem::path* refused = nullptr);

}  // namespace veltor
