#pragma once

// Helpers shared by the fuzz targets.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace veltor::fuzz {

inline std::string_view asText(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// Splits TEXT at its first NUL byte: what comes before and after (both without the NUL).
inline std::pair<std::string_view, std::string_view> splitAtNul(std::string_view text) {
  const std::size_t nul = text.find('\0');
  if (nul == std::string_view::npos) return {text, {}};
  return {text.substr(0, nul), text.substr(nul + 1)};
}

// A folder of this process for the file-reading targets, removed at exit.
inline const std::filesystem::path& scratchFolder() {
  static const std::filesystem::path folder = [] {
    auto dir =
        std::filesystem::temp_directory_path() / ("veltor-fuzz-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(
          std::filesystem::temp_directory_path() / ("veltor-fuzz-" + std::to_string(::getpid())),
          ignored);
    });
    return dir;
  }();
  return folder;
}

// Writes CONTENT to NAME (a path inside the scratch folder). The file is made anew, never
// rewritten in place: a reader that keeps what it parsed while the file's inode, size and time
// are the same (the INI store) would otherwise take one input for the one before.
inline std::filesystem::path writeScratch(std::string_view name, std::string_view content) {
  const auto path = scratchFolder() / name;
  std::error_code ignored;
  std::filesystem::create_directories(path.parent_path(), ignored);
  std::filesystem::remove(path, ignored);
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(content.data(), static_cast<std::streamsize>(content.size()));
  return path;
}

// A failed property: print what was wrong and abort, so libFuzzer keeps the input.
[[noreturn]] inline void fail(const char* what) {
  std::fprintf(stderr, "property failed: %s\n", what);
  std::abort();
}

}  // namespace veltor::fuzz
