// Key fixtures made by the real tools (ssh-keygen, openssl, puttygen) in a temporary folder, and
// what ssh-keygen itself says of a key: the oracles of the key-text tests.
#pragma once

#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "support/temp_home.hpp"

namespace quorv::ssh::keys::test {

// Runs a shell command; its standard output, or throws when it fails.
inline std::string run(const std::string& command) {
    std::FILE* pipe = ::popen((command + " 2>/dev/null").c_str(), "r");
    if (!pipe) throw std::runtime_error("cannot run: " + command);
    std::string out;
    char buffer[4096];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
    if (::pclose(pipe) != 0) throw std::runtime_error("failed: " + command);
    return out;
}

inline std::string quoted(const std::filesystem::path& p) {
    return "'" + p.string() + "'";
}

inline std::string trimmed(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
    return s;
}

// "ssh-ed25519 AAAA..." of the key file (no comment), by ssh-keygen -y.
inline std::string keygen_public(const std::filesystem::path& key, const std::string& passphrase = "") {
    std::string line = trimmed(run("ssh-keygen -y -P '" + passphrase + "' -f " + quoted(key)));
    auto second = line.find(' ', line.find(' ') + 1);
    return second == std::string::npos ? line : line.substr(0, second);
}

// "SHA256:..." of a public-key line, by ssh-keygen -lf.
inline std::string keygen_fingerprint(const std::filesystem::path& dir, const std::string& public_line) {
    const auto file = dir / "fingerprint-of.pub";
    quorv::test::write_file(file, public_line + "\n");
    std::string out = run("ssh-keygen -E sha256 -lf " + quoted(file));
    auto start = out.find("SHA256:");
    return out.substr(start, out.find(' ', start) - start);
}

}  // namespace quorv::ssh::keys::test
