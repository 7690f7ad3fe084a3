#include "shell/manifest.hpp"

namespace quorv::shell {

namespace {

// Release signing key (minisign), base64 of the public-key file. This is a placeholder: no
// release has been signed with it and its secret half does not exist, so every signed download
// is refused until the real release key replaces it here and in kUpdaterJson below. Tests give
// the updater a key pair of their own through update::UpdaterSettings.
constexpr std::string_view kUpdaterPubkey =
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXk6IDQ1QjY0QTAxMzNEQTk2MjAKUldRZ2x0b3pBVXEyUlhM"
    "TW1TSWR6Q0UxdTVYemVIdmJyN1JjRUxLNHFlMjdxRWdXaE5XNnlVdVAK";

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
            .endpoints = {"https://github.com/quorv/quorv/releases/latest/download/latest.json"},
            .pubkey = kUpdaterPubkey,
            .require_signed_version = true,
        },
    .with_global_scripting_interface = true,
};

constexpr std::string_view kUpdaterJson =
    R"({"endpoints":["https://github.com/quorv/quorv/releases/latest/download/latest.json"],"pubkey":")"
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXk6IDQ1QjY0QTAxMzNEQTk2MjAKUldRZ2x0b3pBVXEyUlhM"
    "TW1TSWR6Q0UxdTVYemVIdmJyN1JjRUxLNHFlMjdxRWdXaE5XNnlVdVAK"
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
