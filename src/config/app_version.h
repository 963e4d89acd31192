#pragma once

// The version text of the running program and the maker's web pages that carry it.

#include <string>
#include <string_view>

namespace veltor {

// major.minor.release of a four-part file version ("2.8.4.0" gives "2.8.4"); "0.0.0.0" when
// FILEVERSION is not four dot-separated numbers.
std::string versionText(std::string_view fileVersion);

// The version text of this build, from the version compiled into the program.
std::string AppVersion();

// Addresses of the maker's pages, each ending in the version text.
class MakerPages final {
 public:
  // BASE is the maker's host from Services.ini ("http://host[:port]"), which also serves the
  // feedback page.
  MakerPages(std::string base, std::string version);

  std::string toolbox() const;    // base + "/app/toolbox/?ver=" + version
  std::string update() const;     // base + "/app/update/?ver=" + version
  std::string feedback() const;   // base + "/soft/feedback/?ver=" + version
  std::string homePage() const;   // base + "/?ver=" + version
  std::string topBanner() const;  // base + "/app/banner/?ver=" + version

 private:
  std::string m_base;
  std::string m_version;
};

}  // namespace veltor
