/*
 * Relays clipboard text between the program and a browser page, keeping the two directions apart.
 * write_text passes text on through the send callback and stores nothing, while
 * take_text_from_page stores the page's text for read_text to return. Text written here is
 * therefore not what a later read gives back, unless the page hands it over itself.
 */
#include "desktop/page_clipboard.hpp"

#include <mutex>
#include <optional>
#include <string>

namespace quorv::desktop {

namespace {

class PageClipboard final : public platform::LocalClipboard {
  public:
    explicit PageClipboard(std::function<Status(std::string_view)> send) : send_(std::move(send)) {}

    Result<std::string> read_text() override {
        // Taken here and in take_text_from_page, the two places that touch the stored text; the
        // copy for the caller is made while the lock is held.
        std::lock_guard lock(mutex_);
        if (!from_page_)
            return make_error(Errc::not_found, "The browser page has not given Quorv its clipboard's text.");
        return *from_page_;
    }
    Status write_text(std::string_view text) override {
        // The limit is inclusive and counts bytes: 1048576 pass, 1048577 are refused, and the
        // message gives it as 1024 KiB.
        if (text.size() > kPageClipboardLimit)
            return make_error(Errc::invalid_argument,
                              "The copied text is larger than the " +
                                  std::to_string(kPageClipboardLimit / 1024) +
                                  " KiB a browser page's clipboard takes from Quorv.");
        if (!send_) return make_error(Errc::unavailable, "No browser page is open to take the copied text.");
        return send_(text);
    }
    Result<std::vector<std::filesystem::path>> read_files() override { return no_files(); }
    Status write_files(const std::vector<std::filesystem::path>&) override { return no_files(); }
    Status take_text_from_page(std::string text) override {
        if (text.size() > kPageClipboardLimit)
            return make_error(Errc::invalid_argument, "The clipboard's text is larger than the " +
                                                          std::to_string(kPageClipboardLimit / 1024) +
                                                          " KiB a remote desktop takes; it was not given.");
        std::lock_guard lock(mutex_);
        // Replaces the earlier text. An empty string is stored as well, so read_text then returns
        // empty text and not the not_found error.
        from_page_ = std::move(text);
        return ok_status();
    }

  private:
    static Error no_files() {
        return make_error(Errc::unavailable, "Files cannot be copied through a browser page's clipboard.");
    }

    std::function<Status(std::string_view)> send_;
    std::mutex mutex_;
    std::optional<std::string> from_page_;
};

}  // namespace

std::shared_ptr<platform::LocalClipboard> make_page_clipboard(std::function<Status(std::string_view)> send) {
    return std::make_shared<PageClipboard>(std::move(send));
}

}  // namespace quorv::desktop
