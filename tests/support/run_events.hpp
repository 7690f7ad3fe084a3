// Test support: the events of a tool run (OpenTofu, Ansible) read back. A run sends its lines and,
// from a remote host, pieces of output as events named "<tool>-output-<run id>", and ends with one
// done line. `finished` waits for that line; `check_ended`, called from TearDown, waits until every
// run task has let go of the state and then checks that no run gained events after its done line.
#pragma once

#include <boost/json/value.hpp>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "support/test_app.hpp"

namespace quorv::test {

// One event of a run: a line, or a piece of a remote run's output (`chunk`).
struct RunEvent {
    std::string stream;
    std::string text;
    bool done = false;
    bool chunk = false;
    boost::json::value exit_code;
};

class RunEvents {
  public:
    // Counts the holders of the app's state once the test is set up: a run task holds it too
    // until it has sent its last line and cleaned up.
    void set_up(const TestApp& app) { state_uses_ = app.state.use_count(); }
    // The events named `event` once the done line has come (a failure after `limit`).
    std::vector<RunEvent> finished(const TestApp& app, const std::string& event,
                                   std::chrono::milliseconds limit) const;
    // From TearDown: every run task has ended, and nothing came after a done line.
    void check_ended(const TestApp& app) const;

    // The text of the lines of `stream`.
    static std::vector<std::string> lines(const std::vector<RunEvent>& events, const std::string& stream);
    // Lines joined with line feeds, for messages.
    static std::string joined(const std::vector<std::string>& lines);
    // The remote pieces joined.
    static std::string chunks(const std::vector<RunEvent>& events);

  private:
    long state_uses_ = 0;
    // The runs whose done line came, and how many events they had then.
    mutable std::vector<std::pair<std::string, std::size_t>> ended_;
};

}  // namespace quorv::test
