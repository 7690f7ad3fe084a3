// Local programs in a pseudo terminal (the Linux side of a console host): a program started as
// the leader of its own session on the slave side, its master side for output, input and size,
// and the end of the program with everything it started in that session.
//
// Every call here blocks at most briefly, except wait_exit(), which waits for the program's end;
// none of them belongs on a runtime worker. start_in_pty() must be called from a thread that
// lives as long as the programs it starts: the child is killed when its forking thread ends.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "core/result.hpp"
#include "platform/unique_fd.hpp"

namespace quorv::platform {

struct PtySize {
    std::uint16_t cols = 80;
    std::uint16_t rows = 24;
};

struct PtyCommand {
    // A bare name is looked up on PATH; a name with a slash is used as it is.
    std::string program;
    std::vector<std::string> args;
    // Laid over the process's own environment.
    std::vector<std::pair<std::string, std::string>> env;
};

// Which start-up step failed, with the system's text.
enum class PtyStartStep { OpenPair, Spawn };
struct PtyStartError {
    PtyStartStep step = PtyStartStep::Spawn;
    std::string text;
};

// How the terminal's line discipline takes input now: whether it echoes, and whether it hands
// the program whole lines (canonical) rather than each character.
struct PtyInputModes {
    bool echo = true;
    bool canonical = true;
};

// The program's side that the process keeps: the master of its pseudo terminal and the child.
// Dropping it closes the master (the program sees a hang-up) but neither kills nor reaps the
// child: end it with kill_session() and wait_exit().
class PtyChild {
  public:
    virtual ~PtyChild() = default;

    virtual pid_t pid() const = 0;
    // A second descriptor of the master for a reader of its own (non-blocking, close-on-exec).
    virtual Result<UniqueFd> clone_reader() = 0;
    // Writes every byte, waiting while the terminal's input is full; gives up when no byte
    // could be written for `stall` (a program that reads no input). A failure's text ends with
    // "(N of M bytes written)".
    virtual Status write_all(std::span<const std::uint8_t> bytes, std::chrono::milliseconds stall) = 0;
    virtual Status resize(PtySize size) = 0;
    // The input modes the program set on its terminal; none when they cannot be read.
    virtual std::optional<PtyInputModes> input_modes() const { return std::nullopt; }
    // SIGKILL to every process of the program's session (its process group and the job groups
    // a shell made in it). Fails when no process was left to signal.
    virtual Status kill_session() = 0;
    // Waits until the program has ended and reaps it (no zombie). Its exit status, or none when
    // another waiter reaped it.
    virtual std::optional<int> wait_exit() = 0;
    // Reaps the program when it has ended, without waiting; true once it is reaped.
    virtual bool try_reap() = 0;
    // The wait status (as waitpid gives it) of a program that this object reaped; none before,
    // or when something else reaped it.
    virtual std::optional<int> exit_status() const = 0;
    // A descriptor that becomes readable when the program ends (a pidfd); -1 when none.
    virtual int exit_fd() const = 0;
};

// Opens a pseudo terminal of `size` and starts `command` in it as the leader of a new session
// with the slave as its controlling terminal, standard streams and nothing else open.
std::variant<std::unique_ptr<PtyChild>, PtyStartError> start_in_pty(const PtyCommand& command, PtySize size);

// The user's login shell: $SHELL when set, else the passwd entry's shell, else /bin/sh.
std::string login_shell();

// `name` looked up on PATH (a name holding a slash is returned as it is); none when not found.
std::optional<std::string> find_program(const std::string& name);

// A pipe whose write end wakes a reader polling its read end; both ends close-on-exec and
// non-blocking.
struct WakePipe {
    UniqueFd read_end;
    UniqueFd write_end;
};
Result<WakePipe> make_wake_pipe();

}  // namespace quorv::platform
