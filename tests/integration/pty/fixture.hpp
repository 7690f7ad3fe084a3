// The local terminal commands through the real dispatcher, with real programs in real pseudo
// terminals: an application state over a temporary data directory and the in-process shell
// that records every event.
#pragma once

#include <gtest/gtest.h>

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/test_app.hpp"

namespace quorv::pty::testing {

class PtyCommands : public ::testing::Test, public quorv::test::TestApp {
  protected:
    ~PtyCommands() override;

    quorv::test::Answer call(const std::string& command, const boost::json::object& args = {});
    boost::json::value ok(const std::string& command, const boost::json::object& args = {});
    std::string rejected(const std::string& command, const boost::json::object& args = {});

    // pty_spawn of `program` with `args` (no shell: the login shell) at 80x24 unless given.
    quorv::test::Answer spawn(const std::string& id, std::optional<std::string> program,
                              std::vector<std::string> args = {}, int cols = 80, int rows = 24);
    void type(const std::string& id, const std::string& text);

    // The data events of `id` in order, each payload's text.
    std::vector<std::string> pieces(const std::string& id) const;
    std::string output(const std::string& id) const;
    bool wait_output(const std::string& id, const std::string& needle,
                     std::chrono::milliseconds limit = std::chrono::seconds(20)) const;
    // Waits for the n-th "pty-exit-<id>".
    bool wait_exit(const std::string& id, std::size_t n = 1,
                   std::chrono::milliseconds limit = std::chrono::seconds(20)) const;
    // Index of the first event named `name` in the record; -1 when none.
    long index_of(const std::string& name, std::size_t nth = 1) const;
    long last_index_of(const std::string& name) const;
};

// The state letter of /proc/<pid>/stat; none when the process is gone (reaped).
std::optional<char> process_state(long pid);
// Waits until the process is gone or only a zombie left for its parent.
bool ends(long pid, std::chrono::milliseconds limit = std::chrono::seconds(30));

}  // namespace quorv::pty::testing
