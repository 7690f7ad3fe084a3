// Overwriting text that held a secret (a password, a PIN, an exported key) before it is released.
#pragma once

#include <string>

namespace quorv {

// Zeroes the whole buffer of `text` (its capacity, so a short string's inline buffer too) and
// leaves it empty.
void wipe(std::string& text) noexcept;

// Wipes a string when the scope ends, whatever path leaves it (also a moved-from string, whose
// inline buffer may still hold the characters).
class WipeOnExit {
  public:
    explicit WipeOnExit(std::string& text) noexcept : text_(text) {}
    ~WipeOnExit() { wipe(text_); }
    WipeOnExit(const WipeOnExit&) = delete;
    WipeOnExit& operator=(const WipeOnExit&) = delete;

  private:
    std::string& text_;
};

}  // namespace quorv
