// Opens the desktop host's main window on a page, with the menu bar and the tray, and runs
// until it is terminated. The screenshot test drives it from outside.
#include <cstdio>
#include <string>

#include "desktop/gtk_host.hpp"
#include "desktop/shell_handlers.hpp"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s URL DATA_DIR\n", argv[0]);
        return 2;
    }
    auto host = quorv::desktop::make_gtk_host({argv[2]});
    if (!host) {
        std::fprintf(stderr, "%s\n", host.message().c_str());
        return 1;
    }
    auto& h = **host;
    // No page listens here: closing "main" cannot be handed to one and closes the window.
    struct NoPages final : quorv::dispatch::Emitter {
        quorv::Status deliver(std::string_view, std::string_view, std::string) override {
            return quorv::make_error("No page is connected.");
        }
    };
    static NoPages no_pages;
    quorv::shell::HostHandlers handlers;
    handlers.on_close_requested = [&h](std::string_view label) {
        return quorv::desktop::on_close_requested(h, no_pages, label);
    };
    h.set_handlers(std::move(handlers));
    return h.run([&h, url = std::string(argv[1])] {
        if (auto s = h.install_menus_and_tray(); !s) std::fprintf(stderr, "menus: %s\n", s.message().c_str());
        if (auto s = h.open_window({"main", url, "Quorv", {1280, 800}, true}); !s) {
            std::fprintf(stderr, "window: %s\n", s.message().c_str());
            h.quit(1);
            return;
        }
        // A hidden editor window next to it, nudged as the editor commands do.
        (void)h.open_window({"editor-window", url, "Editor", {900, 700}, false});
        quorv::desktop::nudge_window_size(h, "editor-window");
        std::printf("opened\n");
        std::fflush(stdout);
    });
}
