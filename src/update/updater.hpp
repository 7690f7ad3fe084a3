// The signed-release updater: reads the release feed (HTTPS only), offers only a version newer
// than the running one, and accepts a downloaded release only when its signature verifies
// against the release signing key and names the version the feed announced.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "update/install.hpp"

namespace quorv::update {

// The platform key of this build in a feed's "platforms" object.
inline constexpr std::string_view kPlatform = "linux-x86_64";

// What the application manifest says about updates.
struct UpdaterSettings {
    std::vector<std::string> endpoints;
    std::string pubkey;  // base64 text of the release key's minisign public-key file
    bool require_signed_version = true;
};

struct UpdaterOptions {
    std::string current_version;
    std::string platform{kPlatform};
    std::chrono::milliseconds timeout{20'000};
    // Certificates trusted besides the system's (tests).
    std::optional<std::filesystem::path> extra_ca_file;
    // Where a verified release is installed (tests: a program file of their own).
    InstallPlaces install;
    // A release's download is held whole to be verified: at most this long.
    std::size_t max_release_bytes = std::size_t{512} << 20;
};

// A newer release named by the feed, before anything was downloaded.
struct ReleaseOffer {
    std::string current_version;
    std::string version;  // semantic-version form, no leading "v"
    std::optional<std::string> date;
    std::optional<std::string> body;
    std::string url;
    std::string signature;  // base64 text of the minisign signature file
    std::string raw_json;   // the feed as received
};

// Reads a feed: {"version", "notes", "pub_date"} with either "platforms" (keyed by platform,
// each {"url", "signature"}) or a top-level "url" and "signature". None when the feed's version
// is not newer than `current_version` (downgrades and the same version are never offered).
Result<std::optional<ReleaseOffer>> read_release_feed(std::string_view feed_text,
                                                      std::string_view current_version,
                                                      std::string_view platform = kPlatform);

// Blocking: fetches the first endpoint that answers and reads it.
Result<std::optional<ReleaseOffer>> check_release(const UpdaterSettings& settings,
                                                  const UpdaterOptions& options);

// Checks downloaded release bytes against the offer's signature and the settings' key.
Status verify_release(const ReleaseOffer& offer, std::span<const std::uint8_t> artefact,
                      const UpdaterSettings& settings);

// Blocking: downloads the offer's file over HTTPS and returns it only when it verifies.
Result<std::vector<std::uint8_t>> download_release(const ReleaseOffer& offer, const UpdaterSettings& settings,
                                                   const UpdaterOptions& options);

// Blocking: downloads the offer's file, and once it verifies puts it in the place of the program.
Status download_and_install(const ReleaseOffer& offer, const UpdaterSettings& settings,
                            const UpdaterOptions& options);

// The updater's check reply for `offer`, naming it by the resource id `rid`.
std::string to_json(const ReleaseOffer& offer, std::uint32_t rid);

}  // namespace quorv::update
