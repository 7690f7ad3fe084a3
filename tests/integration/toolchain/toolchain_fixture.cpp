/*
 * Gives the toolchain tests a private folder tree with shell scripts posing as tools, and a log of
 * install events. The environment it builds names only that tree unless a test adds more folders
 * to PATH. The event log is filled through a callback and read through copies, both under one
 * mutex, so events may arrive on other threads.
 */
#include "toolchain_fixture.hpp"

#include <sys/stat.h>

#include <boost/json/parse.hpp>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "records/records.hpp"
#include "support/temp_home.hpp"

namespace quorv::toolchain::testing {

namespace fs = std::filesystem;

ToolFolder::ToolFolder() {
    fs::create_directories(bin());
    fs::create_directories(home());
    fs::create_directories(data());
}

fs::path ToolFolder::fake(const std::string& name, const std::string& body) const {
    return fake_in(bin(), name, body);
}

fs::path ToolFolder::fake_in(const fs::path& folder, const std::string& name, const std::string& body) const {
    fs::path program = folder / name;
    // Needs an existing folder's rights only for the file; the chmod after it is what lets the
    // script be started by name.
    test::write_file(program, "#!/bin/sh\n" + body + "\n");
    ::chmod(program.c_str(), 0755);
    return program;
}

void ToolFolder::link(const std::string& name, const fs::path& real) const {
    fs::create_symlink(real, bin() / name);
}

process::Environment ToolFolder::environment(const std::string& more) const {
    // The colon is added only with more folders, since an empty PATH entry would mean the current
    // directory.
    return {"PATH=" + bin().string() + (more.empty() ? "" : ":" + more), "HOME=" + home().string(),
            "LANG=C.UTF-8"};
}

records::EventSink EventLog::sink() {
    // The callback holds a pointer to this log, so the log must outlive it. Parsing comes before
    // the lock and before any change: a malformed payload throws and leaves both lists as they
    // were.
    return [this](std::string name, std::string payload) {
        const auto v = boost::json::parse(payload).as_object();
        const std::lock_guard lock(mutex_);
        if (std::find(names_.begin(), names_.end(), name) == names_.end()) names_.push_back(name);
        events_.push_back(InstallProgress{std::string(v.at("tool").as_string()),
                                          std::string(v.at("message").as_string()), v.at("done").as_bool(),
                                          v.at("success").as_bool()});
    };
}

std::vector<InstallProgress> EventLog::events() const {
    const std::lock_guard lock(mutex_);
    return events_;
}

std::vector<std::string> EventLog::names() const {
    const std::lock_guard lock(mutex_);
    return names_;
}

std::string read(const fs::path& path) {
    return test::read_file(path);
}

}  // namespace quorv::toolchain::testing
