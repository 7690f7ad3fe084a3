#include "registry_peer.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <utility>

#include "support/temp_home.hpp"

namespace quorv::plugin::testing {

RegistryPeer::RegistryPeer(std::filesystem::path work)
    : RegistrySite(QUORV_PLUGIN_REGISTRY_PEER, std::move(work)) {}

namespace {

bool make_archives(const std::filesystem::path& out) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::execl("/usr/bin/python3", "python3", QUORV_PLUGIN_ARCHIVES, out.c_str(),
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

const std::filesystem::path& test_archives() {
    static const test::TempHome home;
    static const std::filesystem::path folder =
        make_archives(home.root() / "archives") ? home.root() / "archives" : std::filesystem::path();
    return folder;
}

}  // namespace quorv::plugin::testing
