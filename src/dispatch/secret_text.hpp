// Text that held a secret (a password, a PIN, a passphrase, an exported key): its buffer is zeroed
// whenever the value is released, moved from or replaced, so no path leaves the characters behind.
#pragma once

#include <string>
#include <string_view>

#include "core/wipe.hpp"

namespace quorv::dispatch {

class SecretText {
  public:
    SecretText() = default;
    explicit SecretText(std::string text) noexcept : text_(std::move(text)) {}
    SecretText(SecretText&& other) noexcept : text_(std::move(other.text_)) { wipe(other.text_); }
    SecretText& operator=(SecretText&& other) noexcept {
        if (this != &other) {
            wipe(text_);
            text_ = std::move(other.text_);
            wipe(other.text_);
        }
        return *this;
    }
    SecretText(const SecretText&) = delete;
    SecretText& operator=(const SecretText&) = delete;
    ~SecretText() { wipe(text_); }

    // The text itself; a caller may move it on (the moved-from buffer is still wiped here).
    std::string& text() noexcept { return text_; }
    const std::string& text() const noexcept { return text_; }
    std::string_view view() const noexcept { return text_; }
    bool empty() const noexcept { return text_.empty(); }

  private:
    std::string text_;
};

}  // namespace quorv::dispatch
