#include "platform/program_folder.h"

#include <unistd.h>

#include <cstdlib>
#include <system_error>

namespace veltor {

std::filesystem::path executableFolder() {
  std::error_code error;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return std::filesystem::current_path(error);
  return exe.parent_path();
}

bool isInstallPrefixBin(const std::filesystem::path& folder) {
  const std::filesystem::path plain = folder.lexically_normal();
  const std::filesystem::path name =
      plain.has_filename() ? plain.filename() : plain.parent_path().filename();
  if (name != "bin") return false;
  std::error_code error;
  return !std::filesystem::exists(folder / ".." / "CMakeCache.txt", error);
}

std::filesystem::path programFolderFor(const std::filesystem::path& exeFolder,
                                       const char* xdgDataHome, const char* home) {
  if (!isInstallPrefixBin(exeFolder) && ::access(exeFolder.c_str(), W_OK) == 0) return exeFolder;
  std::filesystem::path base;
  if (xdgDataHome && *xdgDataHome) {
    base = xdgDataHome;
  } else if (home && *home) {
    base = std::filesystem::path(home) / ".local" / "share";
  } else {
    base = std::filesystem::temp_directory_path();
  }
  return base / "Veltor";
}

std::filesystem::path programFolder() {
  const std::filesystem::path folder =
      programFolderFor(executableFolder(), std::getenv("XDG_DATA_HOME"), std::getenv("HOME"));
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  return folder;
}

}  // namespace veltor
