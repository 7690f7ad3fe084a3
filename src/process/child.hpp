// One started child process: posix_spawn into a process group of its own, standard input from the
// null device, standard output and standard error each on a pipe read on the runtime, and its end
// learnt through a pidfd, so that no wait pins a thread. Dropping it before it was waited for kills
// the whole group; a child given an end grace dropped on a runtime worker is asked to end and
// waited for on the runtime, so the grace holds no worker (dropped elsewhere, as when the program
// quits, it is waited for where it is dropped).
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "platform/group_child.hpp"
#include "process/environment.hpp"

namespace quorv::process {

struct ChildSpec {
    // A bare name is looked up on the PATH of `env`; a name with '/' is used as it is.
    std::string program;
    std::vector<std::string> args;
    // The child's whole environment.
    Environment env;
    // The child's working folder; empty: this process's.
    std::filesystem::path cwd = {};
    // When the child is dropped while it runs (the program quits): zero kills its group at once;
    // otherwise the group is sent SIGTERM and killed only when the child has not ended within
    // this time (a tool that holds a lock gets to release it).
    std::chrono::milliseconds end_grace = {};
};

using Descriptor = boost::asio::posix::stream_descriptor;

class Child {
  public:
    // Starts the child. The error's sentence is the system's text alone ("No such file or
    // directory" for a program that is not found).
    static Result<Child> start(const boost::asio::any_io_executor& executor, const ChildSpec& spec);

    Child(Child&&) noexcept = default;
    Child& operator=(Child&&) = delete;
    ~Child();

    Descriptor& out() noexcept { return out_; }
    Descriptor& err() noexcept { return err_; }

    // The exit code once the child has ended; 128 + N for a child that signal N ended.
    boost::asio::awaitable<Result<int>> wait();
    // Kills the child's whole process group at once.
    void kill_group() const;

  private:
    Child(std::unique_ptr<platform::GroupChild> group, Descriptor out, Descriptor err, Descriptor exited)
        : out_(std::move(out)), err_(std::move(err)), exited_(std::move(exited)), group_(std::move(group)) {}

    Descriptor out_;
    Descriptor err_;
    Descriptor exited_;
    // Last, so that it goes first: a child asked to end still has its pipes while it does.
    std::unique_ptr<platform::GroupChild> group_;
    bool ended_ = false;
};

// The exit code a wait status stands for: the code of an exit, 128 + N for signal N.
int exit_code_of(int wait_status) noexcept;

}  // namespace quorv::process
