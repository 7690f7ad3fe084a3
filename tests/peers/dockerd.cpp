/*
 * Runs a private dockerd as a child process. Starting it makes a temporary folder, launches the
 * daemon with its state and socket in there, builds the busybox archive, polls the socket until it
 * answers and imports the archive through the docker client. The folder's path ties this together:
 * it stands in the daemon's arguments, and the teardown finds leftover processes and mounts by it.
 */
#include "peers/dockerd.hpp"

#include <signal.h>
#include <unistd.h>

#include <fstream>
#include <stdexcept>
#include <thread>

#include "peers/engine_folder.hpp"

namespace quorv::testpeers {

namespace fs = std::filesystem;

namespace {

const std::map<std::string, std::string> kDockerEnv = {{"PATH", "/usr/sbin:/usr/bin:/sbin:/bin"},
                                                       {"LC_ALL", "C"}};

}  // namespace

// The checks run in order and end at the first failure, so the reason names one missing thing even
// when several are missing.
std::string dockerd_skip_reason() {
    if (::geteuid() != 0) return "dockerd needs root";
    for (const char* tool :
         {"/usr/sbin/dockerd", "/usr/bin/containerd", "/usr/sbin/runc", "/usr/bin/docker", "/bin/busybox"})
        if (!fs::exists(tool)) return std::string(tool) + " is not installed";
    return "";
}

std::unique_ptr<Dockerd> Dockerd::start() {
    const auto began = std::chrono::steady_clock::now();
    std::unique_ptr<Dockerd> docker(new Dockerd());
    std::string pattern = (fs::temp_directory_path() / "quorv-dockerd-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so pattern holds the real path after the call.
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    // From here on a throw in a later step removes the folder too, since the destructor works from
    // dir_.
    docker->dir_ = pattern;
    const fs::path& dir = docker->dir_;
    std::ofstream(dir / "daemon.json") << "{}\n";
    // A folder quorv-dockerd-a1B2c3 gives the namespace quorv-quorv-dockerd-a1B2c3, so daemons
    // with different folders do not share one.
    const std::string ns = "quorv-" + dir.filename().string();
    const fs::path log = dir / "dockerd.log";
    docker->daemon_ = Child::start({"/usr/sbin/dockerd",
                                    "--config-file",
                                    (dir / "daemon.json").string(),
                                    "--data-root",
                                    (dir / "data").string(),
                                    "--exec-root",
                                    (dir / "exec").string(),
                                    "--pidfile",
                                    (dir / "docker.pid").string(),
                                    "-H",
                                    "unix://" + docker->socket_path().string(),
                                    "--iptables=false",
                                    "--ip6tables=false",
                                    "--ip-forward=false",
                                    "--bridge=none",
                                    "--storage-driver",
                                    "vfs",
                                    "--default-ulimit",
                                    "nofile=1024:1024",
                                    "--default-ulimit",
                                    "nproc=1024:1024",
                                    "--containerd-namespace",
                                    ns,
                                    "--containerd-plugins-namespace",
                                    ns + "-plugins"},
                                   kDockerEnv, log);
    // The archive is built while the daemon comes up, which overlaps the two waits. The time limit
    // starts only after the build.
    const fs::path tar = make_busybox_tar(dir);
    const auto end = std::chrono::steady_clock::now() + kPeerStartLimit;
    bool up = false;
    // A daemon that exits early ends the wait at once instead of using up the limit.
    while (std::chrono::steady_clock::now() < end && docker->daemon_.running()) {
        if ((up = engine_answers(docker->socket_path(), "/_ping"))) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (!up) {
        // The log lies in the folder that the reset removes, so its tail has to be read first.
        const std::string why = log_tail(log);
        docker.reset();
        throw std::runtime_error("dockerd did not start: " + why);
    }
    const RunResult imported =
        docker->cli({"import", "--change", "CMD [\"sh\"]", tar.string(), kBusyboxImage});
    if (imported.status != 0) {
        docker.reset();
        throw std::runtime_error("docker import failed: " + imported.output);
    }
    fs::remove(tar);
    docker->start_time_ =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began);
    return docker;
}

void Dockerd::stop() {
    // dockerd stops its containers and its containerd on SIGTERM; it gets a while for that.
    if (daemon_.pid() > 0 && daemon_.running()) {
        ::kill(daemon_.pid(), SIGTERM);
        // Checks every 20 ms and goes on as soon as the daemon has exited; one still running after
        // 20 seconds is left to daemon_.stop().
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < end && daemon_.running())
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    daemon_.stop();
}

Dockerd::~Dockerd() {
    // The orderly stop has to come first: removing the folder sends SIGKILL to whatever names it,
    // and dockerd would then get no chance to stop its containers.
    stop();
    remove_engine_folder(dir_);
}

RunResult Dockerd::cli(const std::vector<std::string>& args) const {
    std::vector<std::string> argv = {"/usr/bin/docker", "-H", "unix://" + socket_path().string()};
    argv.insert(argv.end(), args.begin(), args.end());
    return run(argv, kDockerEnv);
}

}  // namespace quorv::testpeers
