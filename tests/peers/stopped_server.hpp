// Test support: a server that stops answering without closing anything. The processes below a
// listener (an sshd's per-connection processes) are stopped with SIGSTOP and go on with SIGCONT
// when the object is dropped; the listener itself keeps running.
#pragma once

#include <sys/types.h>

#include <vector>

namespace quorv::testpeers {

// The processes below `root`, by their parent links.
std::vector<pid_t> descendants_of(pid_t root);

class StoppedServer {
  public:
    // Stops the processes below `listener` and waits until they have stopped. Right after a
    // login sshd may not have forked the connection's own process yet: let the connection get an
    // answer first.
    explicit StoppedServer(pid_t listener);
    ~StoppedServer();  // resume()
    StoppedServer(const StoppedServer&) = delete;
    StoppedServer& operator=(const StoppedServer&) = delete;

    // Lets the stopped processes go on (once; harmless again).
    void resume();

    // The processes that were stopped.
    const std::vector<pid_t>& pids() const { return pids_; }

  private:
    std::vector<pid_t> pids_;
    bool stopped_ = true;
};

}  // namespace quorv::testpeers
