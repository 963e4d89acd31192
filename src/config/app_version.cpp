#include "config/app_version.h"

#include <array>
#include <charconv>

namespace veltor {

std::string versionText(std::string_view fileVersion) {
  std::array<unsigned, 4> parts{};
  const char* at = fileVersion.data();
  const char* end = fileVersion.data() + fileVersion.size();
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) {
      if (at == end || *at != '.') return "0.0.0.0";
      ++at;
    }
    // Each part is one 16-bit half of the file version's two words.
    const auto [next, error] = std::from_chars(at, end, parts[i]);
    if (error != std::errc() || parts[i] > 0xFFFF) return "0.0.0.0";
    at = next;
  }
  // Trailing text is refused; the fourth part is checked but left out of the result.
  if (at != end) return "0.0.0.0";
  return std::to_string(parts[0]) + "." + std::to_string(parts[1]) + "." + std::to_string(parts[2]);
}

std::string AppVersion() {
#ifdef VELTOR_VERSION
  return versionText(VELTOR_VERSION);
#else
  return "0.0.0.0";
#endif
}

MakerPages::MakerPages(std::string base, std::string version)
    : m_base(std::move(base)), m_version(std::move(version)) {}

std::string MakerPages::toolbox() const { return m_base + "/app/toolbox/?ver=" + m_version; }

std::string MakerPages::update() const { return m_base + "/app/update/?ver=" + m_version; }

std::string MakerPages::feedback() const { return m_base + "/soft/feedback/?ver=" + m_version; }

std::string MakerPages::homePage() const { return m_base + "/?ver=" + m_version; }

std::string MakerPages::topBanner() const { return m_base + "/app/banner/?ver=" + m_version; }

}  // namespace veltor
