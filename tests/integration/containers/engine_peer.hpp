// The one engine each container test program shares: Podman's API service or dockerd, started
// before any test makes its application (whose temporary home, XDG_RUNTIME_DIR among it, the
// engine would otherwise inherit and lose when that test ends) and stopped after the last test.
// A program adds it once:
//
//   const auto* const kPeer = ::testing::AddGlobalTestEnvironment(new PodmanPeer);
//   ...  if (PodmanPeer::get() == nullptr) QUORV_SKIP_UNLESS_CI(PodmanPeer::failure);
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <memory>
#include <string>

#include "peers/dockerd.hpp"
#include "peers/podman_service.hpp"

namespace quorv::containers_test {

template <class Service>
struct EngineTraits;

template <>
struct EngineTraits<testpeers::PodmanService> {
    static constexpr const char* kName = "podman service";
    static std::string skip_reason() { return testpeers::podman_skip_reason(); }
};

template <>
struct EngineTraits<testpeers::Dockerd> {
    static constexpr const char* kName = "dockerd";
    static std::string skip_reason() { return testpeers::dockerd_skip_reason(); }
};

template <class Service>
class EnginePeer : public ::testing::Environment {
  public:
    void SetUp() override {
        if (EngineTraits<Service>::skip_reason().empty()) (void)get();
    }
    void TearDown() override { service.reset(); }
    // The engine, started on first use; null when it did not start (`failure` says why).
    static Service* get() {
        if (!service && failure.empty()) {
            try {
                service = Service::start();
                std::cout << EngineTraits<Service>::kName << " started in " << service->start_time().count()
                          << " ms\n";
            } catch (const std::exception& e) {
                failure = e.what();
            }
        }
        return service.get();
    }
    static inline std::unique_ptr<Service> service;
    static inline std::string failure;
};

using PodmanPeer = EnginePeer<testpeers::PodmanService>;
using DockerPeer = EnginePeer<testpeers::Dockerd>;

// Lets another user (an SSH login's) reach an engine's socket through its folder.
inline void share_socket_with_others(const std::filesystem::path& socket) {
    namespace fs = std::filesystem;
    fs::permissions(socket.parent_path(), fs::perms::others_exec, fs::perm_options::add);
    fs::permissions(socket, fs::perms::all, fs::perm_options::add);
}
inline void share_socket_with_others(const testpeers::PodmanService& podman) {
    share_socket_with_others(podman.socket_path());
}

}  // namespace quorv::containers_test
