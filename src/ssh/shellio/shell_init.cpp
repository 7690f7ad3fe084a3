#include "ssh/shellio/shell_init.hpp"

#include <algorithm>
#include <array>

#include "text/utf8.hpp"

namespace quorv::ssh::shellio {

namespace {

using namespace std::chrono_literals;

// For sh-family shells: hides itself from the history, colours ls/grep/diff, gives bash a coloured
// prompt when it has none, clears the screen and prints the marker. One space starts every line so
// that shells ignoring space-led lines keep it out of their history.
constexpr std::string_view kPosixLine =
    R"QL( [ "$ZSH_VERSION" ]&&fc -p;[ "$BASH" ]&&[[ $(history 1) = *Q@ ]]&&history -d $HISTCMD #Q@
 [ $BASH ]&&{ _rh=$SHELLOPTS;[[ $(history 1) = *Q@ ]]&&history -d $HISTCMD;set +o history;} #Q@
 _quorv_h(){ case :$_rh: in *:history:*)set -o history;;esac;[ "$ZSH_VERSION" ]&&fc -P;}
 _op=$PS1; PS1=''
 export COLORTERM=truecolor
 _dc=''; command -v dircolors >/dev/null 2>&1 && [ -z "$LS_COLORS" ] && _dc=1
 [ -n "$_dc" ] && eval "$(dircolors -b 2>/dev/null)"
 _lsc=''; ls --color=auto >/dev/null 2>&1 && _lsc='ls --color=auto'
 [ -n "$_lsc" ] || { ls -G >/dev/null 2>&1 && _lsc='ls -G'; }
 { [ -n "$_lsc" ] && alias ls="$_lsc"; } 2>/dev/null
 { alias grep='grep --color=auto'; } 2>/dev/null
 { alias diff='diff --color=auto'; } 2>/dev/null
 _rp=0; [ -n "$BASH" ] && _rp=1
 case "$_op" in *033*|*\\e\[*) _rp=0;; esac
 _np=$_op
 [ "$_rp" = 1 ] && { _c=32; [ "${EUID:-$(id -u)}" = "0" ] && _c=31; }
 [ "$_rp" = 1 ] && _pp="\\[\\033[01;${_c}m\\]\\u@\\h\\[\\033[00m\\]"
 [ "$_rp" = 1 ] && _np="$_pp:\\[\\033[01;34m\\]\\w\\[\\033[00m\\]\\$ "
 PS1=$_np; unset _c _dc _lsc _np _op _pp _rp
 clear 2>/dev/null
 _quorv_h;unset -f _quorv_h;unset _rh;printf '\033[H\033[2J\033]7776;quorv-init\007' 2>/dev/null
)QL";

constexpr std::string_view kFishLine =
    " set -gx COLORTERM truecolor; clear; printf '\\e]7776;quorv-init\\a'\n";

constexpr std::array<std::string_view, 8> kPosixShells{"sh",   "ash",  "zsh",  "ksh",
                                                       "bash", "dash", "mksh", "busybox"};

constexpr auto kQuietBeforeLine = 300ms;
constexpr auto kLineAtLatest = 3s;
constexpr auto kMarkerWait = 5s;

// The shell's name: the first word, after its last slash or backslash, ASCII letters lower-cased.
std::string shell_name(std::string_view shell) {
    std::size_t end = 0;
    while (end < shell.size()) {
        const auto cp = text::code_point_at(shell, end);
        if (text::is_white_space(cp.value)) break;
        end += cp.length;
    }
    std::string_view word = shell.substr(0, end);
    const std::size_t sep = word.find_last_of("/\\");
    if (sep != std::string_view::npos) word.remove_prefix(sep + 1);
    std::string name(word);
    std::ranges::transform(name, name.begin(), [](char c) {
        return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    });
    return name;
}

// Keeps the banner's latest kShellInitBannerLimit bytes at most, starting at a line start.
void trim_banner(std::string& banner) {
    if (banner.size() <= kShellInitBannerLimit) return;
    const std::size_t from = banner.size() - kShellInitBannerLimit;
    const std::size_t newline = banner.find('\n', from);
    banner.erase(0, newline == std::string::npos ? banner.size() : newline + 1);
}

}  // namespace

std::optional<std::string> shell_init_line(std::optional<std::string_view> shell) {
    if (!shell) return std::string(kPosixLine);
    const std::string_view trimmed = text::trim_white_space(*shell);
    if (trimmed.empty()) return std::string(kPosixLine);
    const std::string name = shell_name(trimmed);
    if (name.empty()) return std::nullopt;
    if (std::ranges::find(kPosixShells, name) != kPosixShells.end()) return std::string(kPosixLine);
    if (name == "fish") return std::string(kFishLine);
    return std::nullopt;
}

ShellInitPoll poll_shell_init(PendingShellInit& state, SteadyTime now) {
    ShellInitPoll out;
    if (state.finished) return out;
    if (state.line) {
        const bool quiet = state.last_output && now - *state.last_output >= kQuietBeforeLine;
        if (quiet || now - state.created >= kLineAtLatest) {
            state.sent = now;
            out.line = std::move(*state.line);
            state.line.reset();
        }
        return out;
    }
    if (state.sent && now - *state.sent >= kMarkerWait) {
        state.finished = true;
        if (!state.held.empty()) out.held = std::move(state.held);
        state.held.clear();
        state.banner.clear();
    }
    return out;
}

std::string filter_shell_output(PendingShellInit& state, std::string_view text, SteadyTime now) {
    if (state.finished) return std::string(text);
    if (state.line) {
        state.banner.append(text);
        trim_banner(state.banner);
        state.last_output = now;
        return std::string(text);
    }
    std::string c = std::move(state.held);
    state.held.clear();
    c.append(text);
    if (const std::size_t p = c.find(kShellInitMarker); p != std::string::npos) {
        state.finished = true;
        std::string out = c.substr(0, p);
        const std::size_t last_newline = state.banner.rfind('\n');
        if (last_newline != std::string::npos) out.append(state.banner, 0, last_newline + 1);
        out.append(c, p + kShellInitMarker.size());
        state.banner.clear();
        return out;
    }
    for (std::size_t k = std::min(kShellInitMarker.size() - 1, c.size()); k > 0; --k) {
        if (std::string_view(c).substr(c.size() - k) == kShellInitMarker.substr(0, k)) {
            state.held = c.substr(c.size() - k);
            c.erase(c.size() - k);
            break;
        }
    }
    return c;
}

}  // namespace quorv::ssh::shellio
