// The application manifest: the fixed description of the application that the shell needs
// before it opens a window (names, version, the main window, the updater settings).
#pragma once

#include <array>
#include <string_view>

#include "update/updater.hpp"

namespace quorv::shell {

struct ManifestWindow {
    std::string_view label;
    std::string_view url;
    std::string_view title;
    double width;
    double height;
    double min_width;
    double min_height;
    bool decorations;
    std::array<unsigned char, 4> background_rgba;
};

struct UpdaterSettings {
    std::array<std::string_view, 1> endpoints;
    std::string_view pubkey;  // base64 of a minisign public-key file
    bool require_signed_version;
};

struct AppManifest {
    std::string_view product_name;
    std::string_view version;
    std::string_view identifier;
    std::string_view package_name;
    std::string_view description;
    std::string_view licence;
    std::array<ManifestWindow, 1> windows;
    UpdaterSettings updater;
    bool with_global_scripting_interface;
};

// The manifest compiled into this executable.
const AppManifest& app_manifest();

// The updater's settings as the manifest gives them.
update::UpdaterSettings updater_settings(const AppManifest& manifest = app_manifest());

// The manifest's "updater" plug-in settings as compact JSON text (endpoints, pubkey, requireSignedVersion).
std::string_view updater_settings_json();

}  // namespace quorv::shell
