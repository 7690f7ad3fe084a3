/*
 * Runs a Python site script as a child process and learns its ports from the first line of its
 * output. The constructor blocks on that line, so once it returns with `started()` true the
 * addresses can be used. The script and this class otherwise share only the work folder.
 */
#include "support/registry_site.hpp"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <span>

#include "crypto/digest.hpp"
#include "crypto/encoding.hpp"
#include "support/temp_home.hpp"

namespace quorv::test {

RegistrySite::RegistrySite(const char* script, std::filesystem::path work,
                           const std::vector<std::string>& args)
    : work_(std::move(work)) {
    std::filesystem::create_directories(work_);
    // The argument list is made before the fork: the child only execs.
    std::vector<std::string> words{"python3", script, work_.string()};
    words.insert(words.end(), args.begin(), args.end());
    // Pointers are taken once `words` is complete; a later insertion could move the strings.
    // `execv` needs the null at the end.
    std::vector<char*> argv;
    for (auto& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    int fds[2];
    // `pid_` stays -1 here, so the destructor signals nothing.
    if (::pipe(fds) != 0) return;
    pid_ = ::fork();
    // If the exec fails, the child's exit closes the pipe and `fgets` sees the end instead of
    // waiting.
    if (pid_ == 0) {
        ::dup2(fds[1], STDOUT_FILENO);
        ::close(fds[0]);
        ::execv("/usr/bin/python3", argv.data());
        ::_exit(127);
    }
    ::close(fds[1]);
    std::FILE* out = ::fdopen(fds[0], "r");
    char line[64] = {};
    unsigned secure = 0;
    unsigned plain = 0;
    // The peer prints its ports once it listens (after making its certificates).
    const int ports =
        out && std::fgets(line, sizeof line, out) ? std::sscanf(line, "%u %u", &secure, &plain) : 0;
    // "8443 8080" sets both addresses, "8443" only the first; no number leaves `started()` false.
    if (ports >= 1) base_ = "https://127.0.0.1:" + std::to_string(secure);
    if (ports == 2) plain_base_ = "http://127.0.0.1:" + std::to_string(plain);
    // This closes `fds[0]` as well, so the script's standard output has no reader from here on.
    if (out) std::fclose(out);
}

// Waits for the script to end, so no process outlives the object.
RegistrySite::~RegistrySite() {
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
}

// Read anew at each call, so it holds the requests logged so far.
std::string RegistrySite::requests() const {
    return read_file(work_ / "requests.log");
}

// The size is passed along, so zero bytes count too; the 32-byte digest gives 64 characters.
std::string sha256_hex(const std::string& bytes) {
    return crypto::hex_encode(
        crypto::sha256(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size())));
}

}  // namespace quorv::test
