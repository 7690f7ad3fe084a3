// The one way this program starts another: the child leads a process group of its own, starts
// with an empty signal mask and every signal at its default, and holds no descriptor of ours but
// the three standard streams it is given. Free of the runtime, so that the configuration reader
// (built alone for fuzzing) starts its commands the same way.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace quorv::process {

// Where one of the child's standard streams comes from or goes to.
struct Stdio {
    enum class Kind { null, inherit, descriptor };
    Kind kind = Kind::null;
    int fd = -1;

    static Stdio null_device() { return {}; }
    // This process's own stream of the same number.
    static Stdio inherit() { return {Kind::inherit, -1}; }
    // A descriptor of ours (a pipe end, a socket); it is not closed.
    static Stdio descriptor(int fd) { return {Kind::descriptor, fd}; }
};

struct SpawnSpec {
    // A path, used as it is (never looked up on a PATH).
    std::string program;
    // The whole argument vector, argv[0] included. Neither it nor the environment is copied (an
    // environment that holds secrets is wiped by its owner alone); both need to last only the call.
    std::span<const std::string> argv;
    // The child's whole environment; nullopt: this process's own.
    std::optional<std::span<const std::string>> env = std::nullopt;
    // The child's working folder; empty: this process's.
    std::filesystem::path cwd = {};
    Stdio in = {};
    Stdio out = {};
    Stdio err = {};
    // The kernel kills the child (SIGKILL) when the thread that started it ends, so that it cannot
    // outlive the program even when the program is killed. Started by fork and exec, since
    // posix_spawn has no such setting.
    bool end_with_starter = false;
};

// The domain of a start's error: its code is the system's error number.
inline constexpr std::string_view kSystemErrorDomain = "errno";

// Starts the child and returns its id; it is the caller's to reap (and to kill with its group).
// The error's sentence is the system's text alone ("No such file or directory"), whether the start
// or the exec itself failed.
Result<pid_t> spawn(const SpawnSpec& spec);

}  // namespace quorv::process
