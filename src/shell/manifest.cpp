#include "shell/manifest.hpp"

namespace quorv::shell {

namespace {

// The release feed and signing key are build settings (src/shell/CMakeLists.txt). Tests give the
// updater a key pair and a feed of their own through update::UpdaterSettings.
constexpr std::string_view kUpdaterEndpoint = QUORV_UPDATER_ENDPOINT;
constexpr std::string_view kUpdaterPubkey = QUORV_UPDATER_PUBKEY;

constexpr AppManifest kManifest{
    .product_name = "Quorv",
    .version = "0.8.7",
    .identifier = "com.quorv.desktop",
    .package_name = "quorv",
    .description = "Cross-platform SSH & Remote Management Tool",
    .licence = "MIT",
    .windows = {ManifestWindow{
        .label = "main",
        .url = "index.html",
        .title = "Quorv",
        .width = 1280.0,
        .height = 800.0,
        .min_width = 900.0,
        .min_height = 600.0,
        .decorations = false,
        .background_rgba = {0x0a, 0x0a, 0x0a, 0xff},
    }},
    .updater =
        UpdaterSettings{
            .endpoints = {kUpdaterEndpoint},
            .pubkey = kUpdaterPubkey,
            .require_signed_version = true,
        },
    .with_global_scripting_interface = true,
};

constexpr std::string_view kUpdaterJson =
    R"({"endpoints":[")" QUORV_UPDATER_ENDPOINT R"("],"pubkey":")" QUORV_UPDATER_PUBKEY
    R"(","requireSignedVersion":true})";

}  // namespace

const AppManifest& app_manifest() {
    return kManifest;
}

update::UpdaterSettings updater_settings(const AppManifest& manifest) {
    update::UpdaterSettings settings;
    for (std::string_view endpoint : manifest.updater.endpoints) settings.endpoints.emplace_back(endpoint);
    settings.pubkey = std::string(manifest.updater.pubkey);
    settings.require_signed_version = manifest.updater.require_signed_version;
    return settings;
}

std::string_view updater_settings_json() {
    return kUpdaterJson;
}

}  // namespace quorv::shell
