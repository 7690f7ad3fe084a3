#include "shell/bound_window_host.hpp"

namespace quorv::shell {

namespace {

class BoundWindowHost final : public WindowHost {
  public:
    BoundWindowHost(std::unique_ptr<WindowHost> inner, WindowKeyFn key_for)
        : inner_(std::move(inner)), key_for_(std::move(key_for)) {}

    bool has_windows() const override { return inner_->has_windows(); }
    WindowHost& native() override { return inner_->native(); }
    int run(std::function<void()> on_started) override { return inner_->run(std::move(on_started)); }
    void quit(int exit_code) override { inner_->quit(exit_code); }
    Status run_on_loop(std::function<void()> fn) override { return inner_->run_on_loop(std::move(fn)); }
    void set_handlers(HostHandlers handlers) override { inner_->set_handlers(std::move(handlers)); }
    Status install_menus_and_tray() override { return inner_->install_menus_and_tray(); }

    Status open_window(const WindowSpec& spec) override {
        WindowSpec bound = spec;
        bound.url = bound_window_url(spec.url, spec.label, key_for_(spec.label));
        return inner_->open_window(bound);
    }

    bool window_exists(std::string_view label) const override { return inner_->window_exists(label); }
    Status show(std::string_view label) override { return inner_->show(label); }
    Status restore(std::string_view label) override { return inner_->restore(label); }
    Status focus(std::string_view label) override { return inner_->focus(label); }
    Status hide(std::string_view label) override { return inner_->hide(label); }
    Result<PhysicalSize> outer_size(std::string_view label) const override {
        return inner_->outer_size(label);
    }
    Status set_size(std::string_view label, PhysicalSize size) override {
        return inner_->set_size(label, size);
    }
    Result<bool> is_maximized(std::string_view label) const override { return inner_->is_maximized(label); }
    Status set_maximized(std::string_view label, bool on) override {
        return inner_->set_maximized(label, on);
    }
    Status set_fullscreen(std::string_view label, bool on) override {
        return inner_->set_fullscreen(label, on);
    }
    bool tray_host_present() const override { return inner_->tray_host_present(); }

  private:
    std::unique_ptr<WindowHost> inner_;
    WindowKeyFn key_for_;
};

}  // namespace

std::string bound_window_url(std::string_view url, std::string_view label, std::string_view key) {
    std::string out(url);
    if (key.empty()) return out;
    const auto hash = out.find('#');
    std::string fragment;
    if (hash != std::string::npos) {
        fragment = out.substr(hash);
        out.resize(hash);
    }
    out += out.find('?') == std::string::npos ? '?' : '&';
    out += "window=";
    out += label;
    out += "&window_key=";
    out += key;
    return out + fragment;
}

std::unique_ptr<WindowHost> bind_window_labels(std::unique_ptr<WindowHost> host, WindowKeyFn key_for) {
    return std::make_unique<BoundWindowHost>(std::move(host), std::move(key_for));
}

}  // namespace quorv::shell
