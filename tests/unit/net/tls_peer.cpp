/*
 * Makes throwaway certificates and runs `openssl s_server` as a child process for TLS tests.
 * TestPki calls the openssl command line to create a CA and a server certificate signed by it.
 * TlsPeer forks a server that uses those files, sends its output to a file and polls that file for
 * the port. Its destructor ends the child.
 */
#include "tls_peer.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace quorv::test {

namespace {

void run(const std::string& command) {
    if (std::system((command + " >/dev/null 2>&1").c_str()) != 0)
        throw std::runtime_error("failed: " + command);
}

std::string quoted(const std::filesystem::path& p) {
    return "'" + p.string() + "'";
}

}  // namespace

namespace {

// Each server writes its own output file: a peer made at the address of an earlier one must
// never read that one's "ACCEPT" line (and port).
unsigned next_peer_number() {
    static std::atomic<unsigned> counter{0};
    return ++counter;
}

}  // namespace

TestPki::TestPki(const std::filesystem::path& dir, const std::string& subject_alt_name)
    : ca_cert(dir / "ca.crt"), server_cert(dir / "server.crt"), server_key(dir / "server.key") {
    auto ca_key = dir / "ca.key", csr = dir / "server.csr", ext = dir / "server.ext";
    run("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2 -subj /CN=Quorv-Test-CA"
        " -keyout " +
        quoted(ca_key) + " -out " + quoted(ca_cert));
    run("openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -subj /CN=127.0.0.1 -keyout " +
        quoted(server_key) + " -out " + quoted(csr));
    // The temporary stream closes at the end of this statement, so the extension file is complete
    // before the signing command reads it. The name has to come in this way, as the request made
    // above carries none.
    std::ofstream(ext) << "subjectAltName=" << subject_alt_name << "\n";
    run("openssl x509 -req -days 2 -in " + quoted(csr) + " -CA " + quoted(ca_cert) + " -CAkey " +
        quoted(ca_key) + " -CAcreateserial -extfile " + quoted(ext) + " -out " + quoted(server_cert));
}

TlsPeer::TlsPeer(const TestPki& pki, const std::filesystem::path& dir,
                 const std::vector<std::string>& extra_args)
    : output_file_(dir / ("s_server-" + std::to_string(::getpid()) + "-" +
                          std::to_string(next_peer_number()) + ".out")) {
    // Port 0 lets the system pick a free port, which is why the real one must be read from the
    // server's output.
    std::vector<std::string> args = {"openssl", "s_server",
                                     "-accept", "127.0.0.1:0",
                                     "-cert",   pki.server_cert.string(),
                                     "-key",    pki.server_key.string(),
                                     "-www"};
    args.insert(args.end(), extra_args.begin(), extra_args.end());
    pid_ = ::fork();
    if (pid_ == 0) {
        int fd = ::open(output_file_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int null_in = ::open("/dev/null", O_RDONLY);
        ::dup2(fd, 1);
        ::dup2(fd, 2);
        ::dup2(null_in, 0);
        // execvp() wants a null-terminated array of pointers; these point into the strings of
        // args, which stays alive until the call.
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execvp("openssl", argv.data());
        ::_exit(127);
    }
    // Wait (bounded) for the "ACCEPT 127.0.0.1:<port>" line.
    const std::string accept_line = "ACCEPT 127.0.0.1:";
    // At most 400 rounds of 25 ms, about 10 seconds. If no port shows up in that time, port_ stays
    // 0.
    for (int i = 0; i < 400 && port_ == 0; ++i) {
        std::string out = output();
        if (auto at = out.find(accept_line);
            at != std::string::npos && out.find('\n', at) != std::string::npos) {
            port_ = std::atoi(out.c_str() + at + accept_line.size());
            break;
        }
        // The server ended early, for example over an option it rejects. This call has already
        // reaped it, so the pid is dropped to keep the destructor from signalling a process that
        // no longer belongs to this object.
        if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
            pid_ = -1;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
}

TlsPeer::~TlsPeer() {
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
}

// Reads the whole file anew on each call, so it also shows later output; before the child has
// created the file, the result is empty.
std::string TlsPeer::output() const {
    std::ifstream in(output_file_);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

}  // namespace quorv::test
