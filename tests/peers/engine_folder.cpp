/*
 * Builds a busybox root file system as a tar archive, checks whether an engine answers on its
 * socket, and clears up what an engine leaves behind. For the archive, ldd names the libraries and
 * busybox its applets; both are laid out in a temporary tree, which is then packed. The cleanup
 * matches text: it looks for the folder's path in command lines and in the mount table, so the
 * path has to be given in the form the engine was started with.
 */
#include "peers/engine_folder.hpp"

#include <signal.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include "peers/process.hpp"

namespace quorv::testpeers {

namespace fs = std::filesystem;

namespace {

const std::map<std::string, std::string> kFolderEnv = {{"PATH", "/usr/sbin:/usr/bin:/sbin:/bin"},
                                                       {"LC_ALL", "C"}};

// The libraries `ldd` names for `program` (absolute paths, the loader included).
std::vector<std::string> linked_libraries(const std::string& program) {
    const RunResult ldd = run({"ldd", program}, kFolderEnv);
    if (ldd.status != 0) throw std::runtime_error("ldd " + program + " failed: " + ldd.output);
    std::vector<std::string> out;
    std::istringstream lines(ldd.output);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        // In a line like "libc.so.6 => /lib/libc.so.6 (0x7f00)" only the path begins with a slash,
        // so the name, the arrow and the address drop out.
        for (std::string word; words >> word;)
            if (!word.empty() && word[0] == '/') out.push_back(word);
    }
    return out;
}

// Mount points below `folder`, deepest first (octal escapes of mountinfo undone).
std::vector<std::string> mounts_below(const std::string& folder) {
    std::vector<std::string> out;
    std::ifstream info("/proc/self/mountinfo");
    for (std::string line; std::getline(info, line);) {
        std::istringstream words(line);
        std::string id, parent, dev, root, point;
        // The mount point is the fifth field of a mountinfo line; the four before it are read only
        // to get past them.
        words >> id >> parent >> dev >> root >> point;
        std::string decoded;
        for (std::size_t i = 0; i < point.size(); ++i) {
            // A space in a path is written as \040: the three octal digits give 32, the code of a
            // space, and i then skips them. The bound makes sure that three characters follow the
            // backslash.
            if (point[i] == '\\' && i + 3 < point.size()) {
                decoded.push_back(static_cast<char>(std::stoi(point.substr(i + 1, 3), nullptr, 8)));
                i += 3;
            } else {
                decoded.push_back(point[i]);
            }
        }
        if (decoded.rfind(folder, 0) == 0) out.push_back(decoded);
    }
    // A nested mount has a longer path than the one that holds it, so sorting by length puts
    // /a/b/c before /a/b.
    std::sort(out.begin(), out.end(),
              [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
    return out;
}

// Goes through the entries of /proc whose names are all digits. Arguments in a cmdline file are
// separated by NUL bytes, so the text is found only when it lies within one argument. This process
// is left out because the caller kills what is listed.
std::vector<pid_t> processes_naming(const std::string& text) {
    std::vector<pid_t> out;
    const pid_t self = ::getpid();
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        const pid_t pid = std::stoi(name);
        if (pid == self) continue;
        const std::string cmdline = read_file(entry.path() / "cmdline");
        if (cmdline.find(text) != std::string::npos) out.push_back(pid);
    }
    return out;
}

}  // namespace

fs::path make_busybox_tar(const fs::path& into) {
    const std::string busybox = "/bin/busybox";
    if (!fs::exists(busybox)) throw std::runtime_error("busybox is not installed");
    const fs::path root = into / "busybox-root";
    fs::create_directories(root / "bin");
    fs::create_directories(root / "tmp");
    fs::create_directories(root / "proc");
    fs::create_directories(root / "sys");
    fs::create_directories(root / "dev");
    fs::create_directories(root / "etc");
    fs::copy_file(busybox, root / "bin/busybox");
    for (const std::string& lib : linked_libraries(busybox)) {
        // relative_path drops the leading slash. Joining root with an absolute path would give
        // that absolute path alone, and the copy would aim at the machine's own library.
        const fs::path target = root / fs::path(lib).relative_path();
        fs::create_directories(target.parent_path());
        // canonical follows symbolic links, so the real file is stored under the name that ldd
        // gave.
        fs::copy_file(fs::canonical(lib), target, fs::copy_options::overwrite_existing);
    }
    const RunResult applets = run({busybox, "--list"}, kFolderEnv);
    if (applets.status != 0) throw std::runtime_error("busybox --list failed: " + applets.output);
    std::istringstream names(applets.output);
    for (std::string name; std::getline(names, name);) {
        // create_symlink throws when the name exists, so the binary itself and names already
        // present are passed over.
        if (name.empty() || name == "busybox" || fs::exists(root / "bin" / name)) continue;
        // The link is relative, so it still leads to the binary once the tree has become a
        // container's root.
        fs::create_symlink("busybox", root / "bin" / name);
    }
    std::ofstream(root / "etc/passwd") << "root:x:0:0:root:/root:/bin/sh\n";
    std::ofstream(root / "etc/group") << "root:x:0:\n";
    fs::path tar = into / "busybox.tar";
    const RunResult made = run({"tar", "-C", root.string(), "-cf", tar.string(), "."}, kFolderEnv);
    if (made.status != 0) throw std::runtime_error("tar failed: " + made.output);
    fs::remove_all(root);
    return tar;
}

bool engine_answers(const fs::path& socket_path, const std::string& target) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string path = socket_path.string();
    // The path needs room for its closing NUL: with Linux's 108-byte sun_path, 107 characters fit
    // and 108 are refused.
    if (path.size() >= sizeof addr.sun_path) {
        ::close(fd);
        return false;
    }
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    std::string answer;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
        const std::string request = "GET " + target + " HTTP/1.0\r\nHost: d\r\n\r\n";
        if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) ==
            static_cast<ssize_t>(request.size())) {
            char buf[512];
            ssize_t n = 0;
            // Only the status line matters, so reading ends at 64 bytes or when the engine closes
            // the connection.
            while (answer.size() < 64 && (n = ::recv(fd, buf, sizeof buf, 0)) > 0)
                answer.append(buf, static_cast<std::size_t>(n));
        }
    }
    ::close(fd);
    // In "HTTP/1.0 200 OK" the version fills positions 0 to 7 and a blank position 8, so the
    // status starts at 9. The size is tested first because compare throws when its start lies past
    // the end.
    return answer.rfind("HTTP/1.", 0) == 0 && answer.size() > 12 && answer.compare(9, 3, "200") == 0;
}

void remove_engine_folder(const fs::path& folder) {
    const std::string text = folder.string();
    // The scan repeats because a process may start another before the signal reaches it, and a
    // killed one takes a moment to go. After 50 rounds of 100 ms, about 5 seconds, the work goes
    // on regardless.
    for (int round = 0; round < 50; ++round) {
        const auto pids = processes_naming(text);
        if (pids.empty()) break;
        for (pid_t pid : pids) ::kill(pid, SIGKILL);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // Mounts have to go before the removal, which would otherwise descend into the mounted file
    // systems. MNT_DETACH takes a mount out of the tree even while it is in use.
    for (const std::string& point : mounts_below(text)) ::umount2(point.c_str(), MNT_DETACH);
    std::error_code ignored;
    fs::remove_all(folder, ignored);
}

std::string log_tail(const fs::path& file, std::size_t bytes) {
    const std::string all = read_file(file);
    return all.size() > bytes ? all.substr(all.size() - bytes) : all;
}

}  // namespace quorv::testpeers
