// A Podman API service for the page checks, as a program: starts the test service (its own
// folder, storage and the busybox image), writes a `podman` command line for it into a folder of
// its own (the machine's podman pointed at the service; "podman info" reports as Podman's API
// socket the path written in the folder's socket-path file, the service's own at first, so that a
// check can point it at one that does not run; "podman version" runs on the machine's podman
// itself, as on a host with Podman installed, where the service would run its package manager for
// the answer), prints
// {"socket":"...","bin":"...","socketFile":"..."} as one line and keeps the service until its
// standard input ends. Exits 77 with the reason when Podman cannot run here.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "peers/podman_service.hpp"

namespace fs = std::filesystem;

namespace {

std::string single_quoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

void write_command_line(const fs::path& bin, const quorv::testpeers::PodmanService& service) {
    const std::string socket = service.socket_path().string();
    std::ofstream(bin / "socket-path") << socket << "\n";
    std::string env;
    for (const auto& [name, value] : service.environment()) env += name + "=" + single_quoted(value) + " ";
    std::ofstream script(bin / "podman");
    script << "#!/bin/sh\n"
           << "if [ \"$1 $2\" = 'info --format' ]; then cat " << single_quoted((bin / "socket-path").string())
           << "; exit 0; fi\n"
           << "if [ \"$1\" = version ]; then exec env " << env << "/usr/bin/podman \"$@\"; fi\n"
           << "exec env " << env << "/usr/bin/podman --remote --url " << single_quoted("unix://" + socket)
           << " \"$@\"\n";
    script.close();
    fs::permissions(bin / "podman", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                        fs::perms::others_read | fs::perms::others_exec);
}

}  // namespace

int main() {
    const std::string skip = quorv::testpeers::podman_skip_reason();
    if (!skip.empty()) {
        std::fprintf(stderr, "%s\n", skip.c_str());
        return 77;
    }
    try {
        auto service = quorv::testpeers::PodmanService::start();
        std::string pattern = (fs::temp_directory_path() / "quorv-podman-bin-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        const fs::path bin = pattern;
        fs::permissions(bin, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                 fs::perms::others_read | fs::perms::others_exec);
        write_command_line(bin, *service);
        std::cout << "{\"socket\":\"" << service->socket_path().string() << "\",\"bin\":\"" << bin.string()
                  << "\",\"socketFile\":\"" << (bin / "socket-path").string() << "\"}" << std::endl;
        std::string ignored;
        while (std::getline(std::cin, ignored)) {
        }
        std::error_code ec;
        fs::remove_all(bin, ec);
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "the Podman service did not start: %s\n", e.what());
        return 1;
    }
}
