#pragma once

// What a worker may ask of the user interface. The window implements it with Qt; tests and the
// command-line tool use plain implementations. Texts are narrow.

#include <string_view>

namespace veltor {

class UiBridge {
 public:
  virtual ~UiBridge() = default;
  // A modal notice with an OK button; returns when it is dismissed.
  virtual void messageBox(std::string_view text, std::string_view title) = 0;
  // A passing notice in the tip label of the main window.
  virtual void showTip(std::string_view text) = 0;
  // Opens an address in the default browser.
  virtual void openUrl(std::string_view url) = 0;
};

}  // namespace veltor
