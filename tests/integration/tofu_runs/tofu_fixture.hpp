// What the OpenTofu run tests share: an unlocked vault with the OpenTofu switch on, a test folder
// whose bin/ (first on the toolchain's PATH) holds the stand-in `tofu`, a project made through the
// project commands, and the lines of runs read back from their events.
#pragma once

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "fixture.hpp"
#include "peers/process.hpp"
#include "support/run_events.hpp"

namespace quorv::ipc::testing {

using test::RunEvent;

class TofuRuns : public SshCommands {
  protected:
    TofuRuns();
    void SetUp() override;
    // Every run has ended, and nothing came after a done line.
    void TearDown() override { runs_.check_ended(*this); }

    std::filesystem::path bin() const { return dir.path() / "bin"; }
    std::filesystem::path folder() const { return dir.path() / "project"; }
    // Copies the stand-in into bin() as `name` ("tofu" or "terraform").
    void put_on_path(const std::string& name) const;
    // A project in folder() (made on first use); its id.
    std::string project();
    // The stand-in's calls so far (from the project folder's log, or `log`).
    std::vector<boost::json::value> calls(const std::filesystem::path& log = {}) const;
    void write(const std::filesystem::path& file, const std::string& text) const;

    // tofu_run_command; the run id.
    std::string run(const std::string& command, const boost::json::object& target, bool auto_approve = false,
                    std::vector<std::string> extra = {});
    std::string run_here(const std::string& command, bool auto_approve = false,
                         std::vector<std::string> extra = {}) {
        return run(command, local(), auto_approve, std::move(extra));
    }
    // The events of `run_id` once its done line has come (bounded wait, 60 s at least); TearDown
    // checks that none came after it once every run has ended.
    std::vector<RunEvent> finished(const std::string& run_id,
                                   std::chrono::milliseconds limit = std::chrono::seconds(90)) const;
    // The text of the lines of `stream` in a run's events.
    static std::vector<std::string> lines(const std::vector<RunEvent>& events, const std::string& stream) {
        return test::RunEvents::lines(events, stream);
    }

    // The arguments of one of the stand-in's calls.
    static std::vector<std::string> argv_of(const boost::json::value& call);

    static boost::json::object local() { return {{"type", "local"}}; }
    static boost::json::object over(const std::string& connection) {
        return {{"type", "ssh"}, {"connection_id", connection}};
    }

    testpeers::TempDir dir{"quorv-tofu"};
    std::string project_id;
    test::RunEvents runs_;
};

}  // namespace quorv::ipc::testing
