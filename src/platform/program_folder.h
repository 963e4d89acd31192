#pragma once

// The program folder holds Config.ini, Services.ini, History.dat and the caches: the folder of the
// executable when it is writable (the portable layout the files were made for), otherwise
// $XDG_DATA_HOME/Veltor (~/.local/share/Veltor), created when missing.

#include <filesystem>

namespace veltor {

std::filesystem::path executableFolder();
std::filesystem::path programFolder();

}  // namespace veltor
