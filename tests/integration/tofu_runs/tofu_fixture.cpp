#include "tofu_fixture.hpp"

#include <sys/stat.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <fstream>
#include <sstream>
#include <thread>

#include "support/unlocked_vault.hpp"
#include "toolchain/slot.hpp"

namespace quorv::ipc::testing {

namespace fs = std::filesystem;
namespace json = boost::json;

TofuRuns::TofuRuns() {
    fs::create_directories(bin());
    // The remote user runs the stand-in and writes its files in the project folder too.
    ::chmod(dir.path().c_str(), 0755);
    ::chmod(bin().c_str(), 0755);
    state->slot<toolchain::ToolchainSlot>().env.reset(
        {"PATH=" + bin().string() + ":/usr/bin:/bin", "HOME=" + dir.path().string(), "LANG=C.UTF-8"});
}

void TofuRuns::SetUp() {
    SshCommands::SetUp();
    // A skip in the base class returns only from its own SetUp, so without this check the vault
    // and the switch would still be set up.
    if (IsSkipped()) return;
    quorv::test::unlock_with_random_keys(*state, shell->runtime());
    ok("devops_set_enabled", {{"tool", "tofu"}, {"enabled", true}});
    runs_.set_up(*this);
}

void TofuRuns::put_on_path(const std::string& name) const {
    // A copy, not a link: the remote user may not reach the source tree (a checkout under a folder
    // only root can enter).
    fs::copy_file(QUORV_FAKE_TOFU, bin() / name);
    fs::permissions(bin() / name, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                      fs::perms::others_read | fs::perms::others_exec);
}

std::string TofuRuns::project() {
    if (!project_id.empty()) return project_id;
    const json::value made =
        ok("tofu_create_project", {{"name", "infra"}, {"path", folder().string()}, {"description", ""}});
    project_id = std::string(made.at("id").as_string());
    ::chmod(folder().c_str(), 0777);
    return project_id;
}

std::vector<json::value> TofuRuns::calls(const fs::path& log) const {
    // A log that does not exist yet gives an empty list: the stream fails to open and the loop
    // below never starts.
    std::ifstream in(log.empty() ? folder() / ".fake-tofu-calls.jsonl" : log);
    std::vector<json::value> out;
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) out.push_back(json::parse(line));
    return out;
}

void TofuRuns::write(const fs::path& file, const std::string& text) const {
    std::ofstream(file, std::ios::binary) << text;
    ::chmod(file.c_str(), 0666);
}

std::string TofuRuns::run(const std::string& command, const json::object& target, bool auto_approve,
                          std::vector<std::string> extra) {
    json::array args;
    for (std::string& a : extra) args.emplace_back(a);
    json::object request{{"projectId", project()},      {"command", command}, {"target", target},
                         {"autoApprove", auto_approve}, {"varFile", nullptr}, {"extraArgs", args}};
    const json::value id = ok("tofu_run_command", {{"request", request}});
    // An answer that is not a string becomes an empty id, where as_string() would throw.
    return id.is_string() ? std::string(id.as_string()) : std::string();
}

std::vector<RunEvent> TofuRuns::finished(const std::string& run_id, std::chrono::milliseconds limit) const {
    return runs_.finished(*this, "tofu-output-" + run_id, limit);
}

std::vector<std::string> TofuRuns::argv_of(const json::value& call) {
    std::vector<std::string> out;
    for (const auto& a : call.at("argv").as_array()) out.emplace_back(a.as_string());
    return out;
}

}  // namespace quorv::ipc::testing
