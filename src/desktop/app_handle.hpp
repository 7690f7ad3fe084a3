// What front-end commands need of the running application: its window host, a way to end
// it, and the served address of a page for new windows. Start-up builds one and registers
// it with the application state; tests pass their own.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "dispatch/call.hpp"
#include "shell/window_host.hpp"

namespace quorv::desktop {

class AppHandle {
  public:
    virtual ~AppHandle() = default;
    virtual shell::WindowHost& windows() = 0;
    // Ends the application with `exit_code` (the event loop stops; start-up then returns).
    virtual void quit(int exit_code) = 0;
    // The absolute address of the served page at `path_and_query` ("/?editor=true"),
    // carrying whatever the channel needs for a window's first load.
    virtual std::string page_url(std::string_view path_and_query) const = 0;
};

// The application handle of a call: the shell's context of the call, when it is one.
// Fails with "The application handle is not available." otherwise.
Result<std::shared_ptr<AppHandle>> app_handle(const dispatch::FrontendCall& call);

}  // namespace quorv::desktop
