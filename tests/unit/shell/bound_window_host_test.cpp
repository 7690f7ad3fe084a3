/*
 * Checks the wrapper that `bind_window_labels` puts round a window host. A window opened through
 * it must reach the inner host with its label and key added to the URL. The inner host here is a
 * stub that stores each spec it receives, and the URL function is also tested directly.
 */
#include "shell/bound_window_host.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace quorv::shell {
namespace {

// Records the windows it is asked to open.
class RecordingHost final : public WindowHost {
  public:
    // The list belongs to the test, because the host itself is moved into the wrapper and can't be
    // inspected afterwards. It must outlive the host.
    explicit RecordingHost(std::vector<WindowSpec>& opened) : opened_(opened) {}
    bool has_windows() const override { return true; }
    int run(std::function<void()>) override { return 0; }
    void quit(int) override {}
    // The comma runs `fn` at once on the calling thread, then returns a default status.
    Status run_on_loop(std::function<void()> fn) override { return fn(), Status{}; }
    void set_handlers(HostHandlers) override {}
    Status install_menus_and_tray() override { return {}; }
    Status open_window(const WindowSpec& spec) override { return opened_.push_back(spec), Status{}; }
    bool window_exists(std::string_view) const override { return false; }
    Status show(std::string_view) override { return {}; }
    Status restore(std::string_view) override { return {}; }
    Status focus(std::string_view) override { return {}; }
    Status hide(std::string_view) override { return {}; }
    Result<PhysicalSize> outer_size(std::string_view) const override { return PhysicalSize{}; }
    Status set_size(std::string_view, PhysicalSize) override { return {}; }

  private:
    std::vector<WindowSpec>& opened_;
};

TEST(BoundWindowHost, EveryWindowItOpensCarriesItsLabelAndKey) {
    std::vector<WindowSpec> opened;
    // The key is made from the label, so a mix-up between the two windows would show in their
    // URLs.
    auto host = bind_window_labels(std::make_unique<RecordingHost>(opened),
                                   [](std::string_view label) { return "key-of-" + std::string(label); });
    ASSERT_TRUE(host->open_window({.label = "main", .url = "http://127.0.0.1:9/?token=t", .title = {}}));
    ASSERT_TRUE(host->open_window(
        {.label = "editor-window", .url = "http://127.0.0.1:9/?editor=true&token=t", .title = {}}));
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[0].url, "http://127.0.0.1:9/?token=t&window=main&window_key=key-of-main");
    EXPECT_EQ(opened[1].url,
              "http://127.0.0.1:9/?editor=true&token=t&window=editor-window&window_key=key-of-editor-window");
    // The parameters go before the fragment, since browsers don't send what follows `#` to the
    // server. They start with `?` here because there is no query yet, and with `&` in the URLs
    // above.
    EXPECT_EQ(bound_window_url("http://h/#x", "main", "k"), "http://h/?window=main&window_key=k#x");
    EXPECT_EQ(bound_window_url("http://h/", "main", ""), "http://h/") << "no key, nothing to bind";
}

}  // namespace
}  // namespace quorv::shell
