// A window host that records every request, for the shell handler tests.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "dispatch/call.hpp"
#include "shell/window_host.hpp"

namespace quorv::desktop::test {

// Everything happens inside the call, with no event loop or thread, so a test can read the log as
// soon as a handler returns. Tests set the public fields first to choose which windows exist and
// what fails.
class FakeHost final : public shell::WindowHost {
  public:
    // The transparent comparator lets contains take a string_view without building a string for
    // each lookup.
    std::set<std::string, std::less<>> windows;
    std::vector<std::string> log;  // "show main", "set_size editor-window 101x50", "quit 0", ...
    shell::PhysicalSize size{100, 50};
    bool size_readable = true;
    int failing_set_size_calls = 0;  // the first N set_size calls fail
    std::vector<shell::WindowSpec> opened;
    bool windowed = true;  // false: a host without windows (headless)

    bool has_windows() const override { return windowed; }
    // Returns as soon as the start callback has run, since there is no loop to wait for.
    int run(std::function<void()> on_started) override {
        on_started();
        return 0;
    }
    void quit(int code) override { log.push_back("quit " + std::to_string(code)); }
    Status run_on_loop(std::function<void()> fn) override {
        fn();
        return ok_status();
    }
    void set_handlers(shell::HostHandlers) override {}
    Status install_menus_and_tray() override { return ok_status(); }
    // The label joins the known windows, so a later show or focus of it succeeds.
    Status open_window(const shell::WindowSpec& spec) override {
        opened.push_back(spec);
        windows.insert(spec.label);
        log.push_back("open " + spec.label);
        return ok_status();
    }
    bool window_exists(std::string_view label) const override { return windows.contains(label); }
    Status show(std::string_view l) override { return op("show", l); }
    Status restore(std::string_view l) override { return op("restore", l); }
    Status focus(std::string_view l) override { return op("focus", l); }
    Status hide(std::string_view l) override { return op("hide", l); }
    // The label is not looked up: size_readable alone decides whether this succeeds.
    Result<shell::PhysicalSize> outer_size(std::string_view) const override {
        if (!size_readable) return make_error("no such window");
        return size;
    }
    // The request is logged before it can fail, so failed attempts count in the log too. The
    // stored size stays as it was: after set_size to 101x50, outer_size still gives 100x50.
    Status set_size(std::string_view l, shell::PhysicalSize s) override {
        log.push_back("set_size " + std::string(l) + " " + std::to_string(s.width) + "x" +
                      std::to_string(s.height));
        if (failing_set_size_calls > 0) {
            --failing_set_size_calls;
            return make_error("set_size failed");
        }
        return ok_status();
    }

  private:
    // Shared by the operations that need an existing window. The log entry comes before the check,
    // so an empty log proves that nothing was even tried.
    Status op(const char* name, std::string_view label) {
        log.push_back(std::string(name) + " " + std::string(label));
        if (!windows.contains(label)) return make_error("no such window");
        return ok_status();
    }
};

// Records events; can be told to fail.
class RecordingEmitter final : public dispatch::Emitter {
  public:
    struct Sent {
        std::string window, event, payload;
        bool operator==(const Sent&) const = default;
    };
    std::vector<Sent> sent;
    bool fail = false;

  protected:
    Status deliver(std::string_view window, std::string_view event, std::string payload) override {
        // A failed delivery leaves no entry, so sent holds only events that got through.
        if (fail) return make_error("no listener could be reached");
        sent.push_back({std::string(window), std::string(event), std::move(payload)});
        return ok_status();
    }
};

}  // namespace quorv::desktop::test
