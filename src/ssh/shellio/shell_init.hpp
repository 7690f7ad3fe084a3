// Shell integration: the line typed into a new login shell (colours, prompt, a screen clear and the
// "quorv-init" marker), and the output filter that, when the login message must stay visible, lets
// the login output through first, hands out the line once the output is quiet, then removes the
// marker and replays the login output after the screen clear.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace quorv::ssh::shellio {

// ESC ] 7776 ; quorv-init BEL: what the line prints last.
inline constexpr std::string_view kShellInitMarker = "\x1b]7776;quorv-init\x07";

// The line for a login shell: the POSIX line for no shell, a blank one and the sh family (sh ash zsh
// ksh bash dash mksh busybox), the fish line for fish, none for any other shell.
std::optional<std::string> shell_init_line(std::optional<std::string_view> shell);

using SteadyTime = std::chrono::steady_clock::time_point;

// The deferred shell-integration state, owned by the shell loop.
struct PendingShellInit {
    std::string banner;               // output seen before the line was handed out
    std::string held;                 // output kept back: it may be the start of the marker
    std::optional<std::string> line;  // none once handed out
    SteadyTime created{};
    std::optional<SteadyTime> last_output;
    std::optional<SteadyTime> sent;
    bool finished = false;  // marker found or given up: text passes unchanged

    static PendingShellInit start(std::string line, SteadyTime now) {
        PendingShellInit state;
        state.line = std::move(line);
        state.created = now;
        return state;
    }
};

// The banner keeps at most this much of the latest login output (whole lines).
inline constexpr std::size_t kShellInitBannerLimit = 64u * 1024u;

struct ShellInitPoll {
    std::optional<std::string> line;  // write it to the channel
    std::optional<std::string> held;  // show it
};

// The timer step (every 50 ms while not finished): the line after 300 ms of quiet output or 3 s
// from the start; giving up 5 s after the line went out.
ShellInitPoll poll_shell_init(PendingShellInit& state, SteadyTime now);

// Applied to the channel's decoded data (never to extended data): the text to show, maybe empty.
std::string filter_shell_output(PendingShellInit& state, std::string_view text, SteadyTime now);

}  // namespace quorv::ssh::shellio
