#include "peers/fake_passbolt.hpp"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>

namespace quorv::testpeers {

namespace fs = std::filesystem;
namespace json = boost::json;

namespace {

fs::path fake_source() {
    return fs::path(QUORV_SOURCE_DIR) / "tests" / "peers" / "fake_passbolt" / "passbolt";
}

}  // namespace

FakePassbolt::FakePassbolt(const fs::path& parent) {
    const fs::path base = parent.empty() ? fs::temp_directory_path() : parent;
    std::string pattern = (base / "quorv-fake-passbolt-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    dir_ = pattern;
    ::chmod(dir_.c_str(), 0700);
    fs::copy_file(fake_source(), program());
    fs::permissions(program(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::owner_exec |
                                   fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                                   fs::perms::others_exec);
}

FakePassbolt::~FakePassbolt() {
    if (auto pid = grandchild(); pid && process_alive(*pid)) ::kill(*pid, SIGKILL);
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
}

void FakePassbolt::set_scenario(const json::value& scenario) const {
    const fs::path tmp = dir_ / "scenario.json.tmp";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out << json::serialize(scenario);
    }
    fs::rename(tmp, dir_ / "scenario.json");
}

std::vector<FakePassboltRun> FakePassbolt::runs() const {
    std::vector<FakePassboltRun> out;
    std::map<pid_t, std::size_t> by_pid;
    std::ifstream in(dir_ / "runs.jsonl");
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty()) continue;
        json::value v;
        try {
            v = json::parse(line);
        } catch (...) {
            continue;  // a line being written right now
        }
        const json::object& o = v.as_object();
        const pid_t pid = static_cast<pid_t>(o.at("pid").to_number<long>());
        if (o.at("phase").as_string() == "start") {
            FakePassboltRun run;
            for (const auto& a : o.at("argv").as_array()) run.argv.emplace_back(a.as_string());
            run.env = o.at("env").as_object();
            run.pid = pid;
            run.pgid = static_cast<pid_t>(o.at("pgid").to_number<long>());
            if (const auto* fds = o.if_contains("fds"))
                for (const auto& fd : fds->as_array())
                    run.fds.push_back(static_cast<int>(fd.to_number<long>()));
            run.start = o.at("start").to_number<double>();
            by_pid[pid] = out.size();
            out.push_back(std::move(run));
        } else if (auto it = by_pid.find(pid); it != by_pid.end()) {
            out[it->second].end = o.at("end").to_number<double>();
            out[it->second].exit = static_cast<int>(o.at("exit").to_number<long>());
        }
    }
    return out;
}

std::size_t FakePassbolt::finished_runs() const {
    std::size_t n = 0;
    for (const auto& r : runs()) n += r.end ? 1 : 0;
    return n;
}

std::optional<pid_t> FakePassbolt::grandchild() const {
    std::ifstream in(dir_ / "grandchild.pid");
    long pid = 0;
    if (!(in >> pid) || pid <= 0) return std::nullopt;
    return static_cast<pid_t>(pid);
}

bool process_alive(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    if (!std::getline(stat, text)) return false;
    const auto close = text.rfind(')');
    if (close == std::string::npos || close + 2 >= text.size()) return false;
    return text[close + 2] != 'Z' && text[close + 2] != 'X';
}

}  // namespace quorv::testpeers
