#include "vnc/clipboard.hpp"

namespace quorv::vnc {

namespace {

constexpr std::string_view kNoClipboard = "no clipboard on this host";

class HeadlessClipboard final : public LocalClipboard {
  public:
    Result<std::string> read_text() override {
        return make_error(Errc::unavailable, std::string(kNoClipboard));
    }
    Status write_text(const std::string&) override {
        return make_error(Errc::unavailable, std::string(kNoClipboard));
    }
};

}  // namespace

std::shared_ptr<LocalClipboard> headless_clipboard() {
    return std::make_shared<HeadlessClipboard>();
}

}  // namespace quorv::vnc
