#pragma once

namespace veltor {

// The pages of the settings dialog, in tab order.
enum class ConfigPage { Sites, SiteQuery, Keywords, About, Network };

}  // namespace veltor
