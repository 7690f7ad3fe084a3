// Where the cloud database service's Platform API and its nearest-location probe are, which extra
// certificates they are trusted with, and how long one request may take.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace quorv::vault::turso_api {

// Every request to the service ends within this time (the vault lock is held meanwhile).
inline constexpr std::chrono::seconds kRequestLimit{30};

// The addresses this build uses (build settings): the Platform API's base, ending in "/v1", and
// the probe that names the location nearest to the caller.
std::string_view built_in_api_base() noexcept;
std::string_view built_in_location_url() noexcept;

struct Endpoints {
    std::string api_base{built_in_api_base()};
    std::string location_url{built_in_location_url()};
    // Certificates trusted in addition to the system's roots (PEM), for a test service.
    std::optional<std::filesystem::path> extra_ca_file;
    std::chrono::milliseconds request_limit{kRequestLimit};
};

}  // namespace quorv::vault::turso_api
