#pragma once

// The colours that recur across the program's windows, as 0x00BBGGRR numbers (bgrColor turns
// them into QColor). Colours that belong to one window stay in that window's file.

#include <cstdint>

namespace veltor::palette {

inline constexpr std::uint32_t kWindow = 16448255;      // window and panel background, 0xFAFAFF
inline constexpr std::uint32_t kBandLight = 16643308;   // light band
inline constexpr std::uint32_t kBandLight2 = 16313313;  // second light band
inline constexpr std::uint32_t kFrameLine = 14207677;   // frames and lines, 0xD8CABD
inline constexpr std::uint32_t kActive = 15848066;      // active navigation and the tip label

}  // namespace veltor::palette
