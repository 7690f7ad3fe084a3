/*
 * Creates a uniquely named directory tree, points the process's environment into it and deletes
 * the tree on destruction. The environment is shared by the whole process, so the instance
 * constructed last decides where the variables point.
 */
#include "support/temp_home.hpp"

#include <stdlib.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace quorv::test {

TempHome::TempHome() {
    std::string pattern = (std::filesystem::temp_directory_path() / "quorv-test-XXXXXX").string();
    // mkdtemp replaces the X's in the buffer itself, so `root_` can be taken from `pattern` only
    // afterwards.
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    root_ = pattern;
    auto set = [&](const char* var, const std::filesystem::path& p) {
        std::filesystem::create_directories(p);
        ::setenv(var, p.c_str(), 1);
    };
    set("HOME", root_ / "home");
    set("XDG_DATA_HOME", root_ / "home/.local/share");
    set("XDG_CONFIG_HOME", root_ / "home/.config");
    set("XDG_CACHE_HOME", root_ / "home/.cache");
    set("XDG_STATE_HOME", root_ / "home/.local/state");
    set("XDG_RUNTIME_DIR", root_ / "run");
    // The XDG rules want the runtime directory open to its owner only, while create_directories
    // leaves the mode to the umask.
    std::filesystem::permissions(root_ / "run", std::filesystem::perms::owner_all);
}

TempHome::~TempHome() {
    std::error_code ec;
    // The error_code overload reports a failed removal without throwing out of the destructor.
    std::filesystem::remove_all(root_, ec);
}

std::filesystem::path TempHome::data_dir() const {
    return root_ / "home/.local/share/com.quorv.app";
}

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void write_file(const std::filesystem::path& path, const std::string& content) {
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

}  // namespace quorv::test
