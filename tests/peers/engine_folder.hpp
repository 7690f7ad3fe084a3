// Test support shared by the container engine peers (Podman's service, dockerd): the busybox image
// made from this machine's busybox and the libraries it links (no registry is reachable), a bare
// answer check on an engine's Unix socket, and the teardown of an engine's folder: every process
// whose command line names the folder (the shims and conmon an engine leaves), the mounts below it,
// then the folder itself.
#pragma once

#include <filesystem>
#include <string>

namespace quorv::testpeers {

// The name both engines give the imported image.
inline constexpr const char* kBusyboxImage = "localhost/quorv/busybox:1";

// Writes `into`/busybox.tar: /bin/busybox with a link per applet, and the libraries it links at
// their own paths. Throws std::runtime_error when busybox or ldd is missing.
std::filesystem::path make_busybox_tar(const std::filesystem::path& into);

// True when a GET of `target` over the socket at `socket_path` answers 200.
bool engine_answers(const std::filesystem::path& socket_path, const std::string& target);

// Kills (SIGKILL) every process but this one whose command line holds `folder`, and waits until
// they are gone; then detaches every mount below `folder` and removes it.
void remove_engine_folder(const std::filesystem::path& folder);

// The last `bytes` bytes of a log file (for the error of an engine that did not start).
std::string log_tail(const std::filesystem::path& file, std::size_t bytes = 4000);

}  // namespace quorv::testpeers
