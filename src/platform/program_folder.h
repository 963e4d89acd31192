#pragma once

// The program folder holds Config.ini, Services.ini, History.dat and the caches: the folder of the
// executable when it is a folder of the program's own and writable (the portable layout the files
// were made for, and a build tree), otherwise $XDG_DATA_HOME/Veltor (~/.local/share/Veltor),
// created when missing. An executable in the bin folder of an install prefix (/usr/bin,
// /usr/local/bin, ~/.local/bin) always uses the data folder, whoever runs it: that folder is
// shared with other programs, and root can write into it. Without a home folder there is no
// program folder: a folder every user can write into (/tmp) could be made first by another user,
// whose Services.ini would then steer the queries.

#include <filesystem>
#include <string>
#include <vector>

namespace veltor {

std::filesystem::path executableFolder();

// The program folder, created when missing; empty when there is none (no home folder, and the
// executable's folder is not the program's own).
std::filesystem::path programFolder();

// Whether FOLDER is the bin folder of an install prefix: named "bin", and not the output folder
// of a build tree (whose parent holds CMakeCache.txt).
bool isInstallPrefixBin(const std::filesystem::path& folder);

// The user's home folder: HOMEVARIABLE (the environment's HOME) when it is an absolute path,
// otherwise the password database's entry for the real user; empty when neither names one, or
// only the root folder.
std::filesystem::path homeFolder(const char* homeVariable);

// The program folder for an executable in EXEFOLDER, given the environment's XDG_DATA_HOME (null
// or empty when unset) and the home folder (empty when there is none); a relative XDG_DATA_HOME
// counts as unset. Empty when neither names a folder. Creates nothing.
std::filesystem::path programFolderFor(const std::filesystem::path& exeFolder,
                                       const char* xdgDataHome, const std::filesystem::path& home);

// The program's files (Config.ini, Services.ini, services/, History.dat, Veltor.db) that lie in
// EXEFOLDER while FOLDER, another folder, is the program folder in use: a copy of the program in
// a bin folder, or in a folder it cannot write into, is taken as installed and leaves them
// unread, which the user is told. Empty when FOLDER is EXEFOLDER or none lies there.
std::vector<std::string> filesBesideNotUsed(const std::filesystem::path& exeFolder,
                                            const std::filesystem::path& folder);

}  // namespace veltor
