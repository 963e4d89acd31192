#include "platform/program_folder.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <system_error>
#include <vector>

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

namespace {

// A home worth keeping files in: absolute, and not the root folder (the home of system users).
bool usableHome(const std::filesystem::path& folder) {
  return folder.is_absolute() && folder.lexically_normal() != folder.root_path();
}

std::filesystem::path passwordDatabaseHome() {
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  if (size <= 0) size = 16384;
  std::vector<char> buffer(static_cast<std::size_t>(size));
  struct passwd entry {};
  struct passwd* found = nullptr;
  while (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == ERANGE &&
         buffer.size() < (std::size_t{1} << 20)) {
    buffer.resize(buffer.size() * 2);
  }
  if (!found || !found->pw_dir) return {};
  return found->pw_dir;
}

}  // namespace

std::filesystem::path homeFolder(const char* homeVariable) {
  if (homeVariable && *homeVariable && usableHome(homeVariable)) return homeVariable;
  std::filesystem::path home = passwordDatabaseHome();
  return usableHome(home) ? home : std::filesystem::path();
}

std::filesystem::path programFolderFor(const std::filesystem::path& exeFolder,
                                       const char* xdgDataHome, const std::filesystem::path& home) {
  if (!isInstallPrefixBin(exeFolder) && ::access(exeFolder.c_str(), W_OK) == 0) return exeFolder;
  if (xdgDataHome && *xdgDataHome && std::filesystem::path(xdgDataHome).is_absolute())
    return std::filesystem::path(xdgDataHome) / "Veltor";
  if (!home.empty()) return home / ".local" / "share" / "Veltor";
  return {};
}

std::filesystem::path programFolder() {
  const std::filesystem::path folder = programFolderFor(
      executableFolder(), std::getenv("XDG_DATA_HOME"), homeFolder(std::getenv("HOME")));
  if (folder.empty()) return folder;
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  return folder;
}

std::vector<std::string> filesBesideNotUsed(const std::filesystem::path& exeFolder,
                                            const std::filesystem::path& folder) {
  std::error_code error;
  if (folder.empty() || std::filesystem::equivalent(exeFolder, folder, error)) return {};
  std::vector<std::string> found;
  for (const char* name : {"Config.ini", "Services.ini", "services", "History.dat", "Veltor.db"}) {
    if (std::filesystem::exists(exeFolder / name, error)) found.emplace_back(name);
  }
  return found;
}

}  // namespace veltor
