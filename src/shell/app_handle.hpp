// What front-end commands need of the running application: its window host, a way to end it,
// and the served address of a page for new windows. The shell provides it through every call's
// context; tests pass their own.
#pragma once

#include <string>
#include <string_view>

#include "shell/window_host.hpp"

namespace quorv::update {
struct UpdateCheckOptions;
}

namespace quorv::shell {

class AppHandle {
  public:
    virtual ~AppHandle() = default;
    virtual WindowHost& windows() = 0;
    // Ends the application with `exit_code` (the event loop stops; start-up then returns).
    virtual void quit(int exit_code) = 0;
    // The absolute address of the served page at `path_and_query` ("/?editor=true"), carrying
    // whatever the channel needs for a window's first load.
    virtual std::string page_url(std::string_view path_and_query) const = 0;
    // Where the update check asks and the version it compares with: the feed address and the
    // version of the manifest the application was built with.
    virtual update::UpdateCheckOptions update_check_options() const = 0;
};

}  // namespace quorv::shell
