/*
 * Builds a self-contained Podman setup in a new folder and runs its API service as a child
 * process. start() writes the configuration, imports a busybox image through cli(), launches the
 * service and polls it until it answers or the time limit passes. The service and cli() share
 * env_, so both see the same storage and images. The destructor removes containers first, then
 * stops the service and deletes the folder.
 */
#include "peers/podman_service.hpp"

#include <unistd.h>

#include <fstream>
#include <stdexcept>
#include <thread>

#include "peers/engine_folder.hpp"

namespace quorv::testpeers {

namespace fs = std::filesystem;

std::string podman_skip_reason() {
    if (::geteuid() != 0) return "the Podman service needs root";
    for (const char* tool : {"/usr/bin/podman", "/usr/sbin/runc", "/usr/bin/conmon", "/bin/busybox"})
        if (!fs::exists(tool)) return std::string(tool) + " is not installed";
    return "";
}

std::unique_ptr<PodmanService> PodmanService::start() {
    // Taken before any setup, so start_time_ includes the image import and not just the service's
    // own start.
    const auto began = std::chrono::steady_clock::now();
    std::unique_ptr<PodmanService> podman(new PodmanService());
    std::string pattern = (fs::temp_directory_path() / "quorv-podman-XXXXXX").string();
    // mkdtemp replaces the Xs in place, so pattern holds the real path afterwards.
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    podman->dir_ = pattern;
    const fs::path& dir = podman->dir_;
    for (const char* sub : {"graph", "run", "tmp", "volumes", "networks"}) fs::create_directories(dir / sub);
    std::ofstream(dir / "containers.conf")
        << "[containers]\n"
           "default_ulimits = [\"nofile=1024:1024\", \"nproc=1024:1024\"]\n"
           "netns = \"none\"\n"
           "[network]\n"
           "network_config_dir = \""
        << (dir / "networks").string()
        << "\"\n"
           "[engine]\n"
           "runtime = \"runc\"\n"
           "cgroup_manager = \"cgroupfs\"\n"
           "events_logger = \"file\"\n"
           "events_logfile_path = \""
        << (dir / "events.log").string() << "\"\n"
        << "tmp_dir = \"" << (dir / "tmp").string() << "\"\n"
        << "volume_path = \"" << (dir / "volumes").string() << "\"\n";
    // The vfs driver copies whole layers instead of mounting overlays, so it does not depend on
    // what the underlying filesystem supports.
    std::ofstream(dir / "storage.conf")
        << "[storage]\n"
           "driver = \"vfs\"\n"
           "graphroot = \""
        << (dir / "graph").string() << "\"\nrunroot = \"" << (dir / "run").string() << "\"\n";
    // HOME and XDG_RUNTIME_DIR lie in the folder as well, which keeps root's own Podman settings
    // and runtime files apart from the test's.
    podman->env_ = {{"PATH", "/usr/sbin:/usr/bin:/sbin:/bin"},
                    {"CONTAINERS_CONF", (dir / "containers.conf").string()},
                    {"CONTAINERS_STORAGE_CONF", (dir / "storage.conf").string()},
                    {"CONTAINERS_REGISTRIES_CONF", (dir / "registries.conf").string()},
                    {"XDG_RUNTIME_DIR", (dir / "run").string()},
                    {"HOME", dir.string()},
                    {"LC_ALL", "C"}};
    // With no search registries, a short image name cannot be looked up on some public registry.
    std::ofstream(dir / "registries.conf") << "unqualified-search-registries = []\n";

    const fs::path tar = make_busybox_tar(dir);
    // The tar is a bare file tree without image settings, so the default command is supplied with
    // --change.
    const RunResult imported =
        podman->cli({"import", "--change", "CMD [\"sh\"]", tar.string(), kBusyboxImage});
    if (imported.status != 0) {
        remove_engine_folder(dir);
        throw std::runtime_error("podman import failed: " + imported.output);
    }
    fs::remove(tar);

    const fs::path log = dir / "service.log";
    // --time 0 turns off the idle timeout; otherwise the service would exit by itself when no
    // request came for a while.
    podman->service_ = Child::start(
        {"/usr/bin/podman", "system", "service", "--time", "0", "unix://" + podman->socket_path().string()},
        podman->env_, log);
    const auto end = std::chrono::steady_clock::now() + kPeerStartLimit;
    // Testing running() as well ends the wait at once when the process dies, without using up the
    // whole limit.
    while (std::chrono::steady_clock::now() < end && podman->service_.running()) {
        // A live process may not be listening yet, so readiness is judged by an answer to a real
        // request.
        if (engine_answers(podman->socket_path(), "/_ping")) {
            podman->start_time_ = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::steady_clock::now() - began);
            return podman;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // The log has to be read before reset(), whose destructor deletes the folder it lies in.
    const std::string why = log_tail(log);
    podman.reset();
    throw std::runtime_error("podman system service did not start: " + why);
}

PodmanService::~PodmanService() {
    // Containers a test left running outlive the service: their conmon is killed with the folder,
    // and their first process would go on under the machine's init. They go first.
    if (service_.running()) (void)cli({"rm", "--all", "--force", "--time", "0"});
    // The service must be down before its folder goes, or it could still be writing there.
    service_.stop();
    remove_engine_folder(dir_);
}

// Works on the storage directly, without --remote, so start() can use it before the service
// exists. A failed command does not throw here; callers check the status themselves.
RunResult PodmanService::cli(const std::vector<std::string>& args) const {
    std::vector<std::string> argv = {"/usr/bin/podman"};
    argv.insert(argv.end(), args.begin(), args.end());
    return run(argv, env_);
}

}  // namespace quorv::testpeers
