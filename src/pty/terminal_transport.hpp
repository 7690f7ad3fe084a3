// The output side of a local terminal as a stream transport. A thread of the terminal's own reads
// the pseudo terminal's master (its own descriptor) as soon as the program writes, a few reads'
// worth ahead of the output pump, so that the program is not held while the pump turns the text
// into events; it waits on the master together with a stop pipe, so stopping never closes a
// descriptor under a waiting reader. The master reads EIO, not 0, once every slave descriptor is
// closed: that is the end of the output like a 0.
//
// The program is already started when the connection opens; input and size changes go to the
// program's own master under the registry lock, not through this transport.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "platform/pty.hpp"
#include "stream/pumped_connection.hpp"

namespace quorv::pty {

// One read of the master takes up to this much (the line discipline hands out 4 KiB at most).
inline constexpr std::size_t kReadBytes = 4096;
// A chunk holds what the terminal had, read after read, up to this much: one output event each,
// or several in one while the page is behind (stream/pump.hpp). The window may pass its limit by
// at most one chunk's text.
inline constexpr std::size_t kChunkBytes = 16u * 1024u;
// The reader stops reading while this much that it read waits for the pump: the program is then
// held by the terminal's own buffer, as it is while the flow window holds the pump.
inline constexpr std::size_t kReadAheadBytes = 256u * 1024u;
// While the terminal still has output after a full chunk, the reader reads on without waiting on
// it, up to this much, and wakes the pump once for all of it: a wake-up and a wait per chunk held
// the program between two reads longer than the reads themselves took.
inline constexpr std::size_t kBatchBytes = 64u * 1024u;

// Wakes the reader of a terminal for good; shared by the transport and the registry entry.
class StopSignal {
  public:
    // `also` runs once, on the first raise (after the pipe is written).
    explicit StopSignal(platform::UniqueFd write_end, std::function<void()> also = {})
        : write_end_(std::move(write_end)), also_(std::move(also)) {}
    // Callable from any thread, any number of times.
    void raise();

  private:
    platform::UniqueFd write_end_;
    std::function<void()> also_;
    std::atomic<bool> raised_{false};
};

struct ReaderEnds {
    std::unique_ptr<stream::Transport> transport;
    std::shared_ptr<StopSignal> stop;
};

// The transport reading `master` (its own descriptor, non-blocking) on a thread of its own named
// `thread_name`; its read() and readable() wait on whatever executor awaits them. Its destruction
// stops the thread and waits for it (at once: the thread waits on nothing but the master, the stop
// pipe and room for what it read). Fails with "Failed to clone PTY reader: {}" when the stop pipe
// cannot be made and "Failed to spawn reader thread: {}" when the thread cannot be started.
Result<ReaderEnds> make_terminal_transport(platform::UniqueFd master, std::string thread_name = "pty-reader");

}  // namespace quorv::pty
