/*
 * Runs a Python feed server as a child process and talks to it in two ways. The child's standard
 * output is a pipe on which its first line gives the port; after that everything passes through
 * files in the work folder, where fixtures are written under site() and the request log is read
 * back. A start that fails throws nothing: base_ stays empty, so started() has to be checked
 * before the URLs are used. The archive builder is separate and needs no running feed.
 */
#include "peers/release_feed.hpp"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/json/object.hpp>
#include <boost/json/serialize.hpp>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <tuple>

#include "peers/process.hpp"

namespace quorv::testpeers {

namespace fs = std::filesystem;

namespace {

void write_text(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// A file that cannot be opened reads as "", so requests() is empty until there is a log.
std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

}  // namespace

ReleaseFeedPeer::ReleaseFeedPeer(fs::path work, std::vector<std::string> versions) : work_(std::move(work)) {
    fs::create_directories(work_);
    int fds[2];
    if (::pipe(fds) != 0) return;
    std::vector<std::string> argv{"/usr/bin/python3", QUORV_RELEASE_FEED_PEER, work_.string(), "--sample"};
    argv.insert(argv.end(), versions.begin(), versions.end());
    pid_ = ::fork();
    if (pid_ == 0) {
        ::dup2(fds[1], STDOUT_FILENO);
        ::close(fds[0]);
        // execv wants mutable, null-terminated char pointers; these point into the strings of
        // argv, which stay alive until the exec.
        std::vector<char*> args;
        for (std::string& a : argv) args.push_back(a.data());
        args.push_back(nullptr);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    ::close(fds[1]);
    // The port is the first line; the peer makes its certificates first (bounded wait).
    std::string line;
    const auto until = std::chrono::steady_clock::now() + kPeerStartLimit;
    // The port line may come in pieces, so chunks are appended until a newline shows up. The 200
    // ms poll keeps the time limit checked while the child is silent, and end of file (the child
    // died) ends the wait early.
    while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < until) {
        pollfd p{fds[0], POLLIN, 0};
        if (::poll(&p, 1, 200) <= 0) continue;
        char buffer[64];
        const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
        if (n <= 0) break;
        line.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fds[0]);
    if (line.find('\n') != std::string::npos) base_ = "https://127.0.0.1:" + line.substr(0, line.find('\n'));
}

// The guard matters: pid_ is -1 when pipe or fork failed, and kill(-1) would signal every process
// it may. waitpid then reaps the child so that no zombie stays.
ReleaseFeedPeer::~ReleaseFeedPeer() {
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
}

std::string ReleaseFeedPeer::downloads() const {
    return base_ + "/opentofu/opentofu/releases/download";
}

fs::path ReleaseFeedPeer::release_folder(const std::string& version) const {
    return site() / "opentofu/opentofu/releases/download" / ("v" + version);
}

std::string ReleaseFeedPeer::asset(const std::string& version) {
    return "tofu_" + version + "_linux_amd64.tar.gz";
}

void ReleaseFeedPeer::set_latest_tag(const std::string& tag) const {
    set_latest_answer(boost::json::serialize(boost::json::object{{"tag_name", tag}}));
}

void ReleaseFeedPeer::set_latest_answer(const std::string& answer) const {
    write_text(site() / "repos/opentofu/opentofu/releases/latest", answer);
}

std::string ReleaseFeedPeer::requests() const {
    return read_text(work_ / "requests.log");
}

std::string make_tar_gz(const std::vector<std::tuple<std::string, std::string, int>>& members) {
    TempDir dir("quorv-tar");
    std::string script =
        "import io, sys, tarfile\n"
        "out = io.BytesIO()\n"
        "with tarfile.open(fileobj=out, mode='w:gz') as tar:\n"
        "    for i in range(1, len(sys.argv), 2):\n"
        "        data = open(sys.argv[i + 1], 'rb').read()\n"
        "        name, mode = sys.argv[i].rsplit(':', 1)\n"
        "        info = tarfile.TarInfo(name); info.size = len(data); info.mode = int(mode, 8)\n"
        "        tar.addfile(info, io.BytesIO(data))\n"
        "open('" +
        (dir.path() / "out.tar.gz").string() + "', 'wb').write(out.getvalue())\n";
    write_text(dir.path() / "make.py", script);
    std::vector<std::string> argv{"/usr/bin/python3", (dir.path() / "make.py").string()};
    int i = 0;
    // Contents go through numbered files, since an argument cannot hold NUL bytes; this also lets
    // two members share a name.
    for (const auto& [name, content, mode] : members) {
        const fs::path file = dir.path() / ("m" + std::to_string(i++));
        write_text(file, content);
        char octal[16];
        // The script parses the mode as octal: 0755 (493) becomes "755", passed as "name:755" and
        // split at the last colon, so names may contain colons.
        std::snprintf(octal, sizeof octal, "%o", mode);
        argv.push_back(name + ":" + octal);
        argv.push_back(file.string());
    }
    (void)run(argv);
    // Read before dir is dropped and its folder removed; if the script wrote no archive the result
    // is "".
    return read_text(dir.path() / "out.tar.gz");
}

}  // namespace quorv::testpeers
