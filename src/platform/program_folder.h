#pragma once

// The program folder holds Config.ini, Services.ini, History.dat and the caches: the folder of the
// executable when it is a folder of the program's own and writable (the portable layout the files
// were made for, and a build tree), otherwise $XDG_DATA_HOME/Veltor (~/.local/share/Veltor),
// created when missing. An executable in the bin folder of an install prefix (/usr/bin,
// /usr/local/bin, ~/.local/bin) always uses the data folder, whoever runs it: that folder is
// shared with other programs, and root can write into it.

#include <filesystem>

namespace veltor {

std::filesystem::path executableFolder();
std::filesystem::path programFolder();

// Whether FOLDER is the bin folder of an install prefix: named "bin", and not the output folder
// of a build tree (whose parent holds CMakeCache.txt).
bool isInstallPrefixBin(const std::filesystem::path& folder);

// The program folder for an executable in EXEFOLDER, given the environment's XDG_DATA_HOME and
// HOME (null or empty when unset). Creates nothing.
std::filesystem::path programFolderFor(const std::filesystem::path& exeFolder,
                                       const char* xdgDataHome, const char* home);

}  // namespace veltor
