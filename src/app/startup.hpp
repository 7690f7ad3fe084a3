// The process entry of the back end: start-up in order (data directory, logging, fault hook,
// TLS defaults, process hardening), then the desktop shell until the application ends.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ai/client.hpp"
#include "platform/platform.hpp"
#include "plugin/marketplace.hpp"
#include "recipe/registry.hpp"
#include "theme/registry.hpp"
#include "toolchain/release_feed.hpp"
#include "vault/turso_api/endpoints.hpp"

namespace quorv::app {

struct StartOptions {
    bool headless = false;
    std::vector<std::string> args;
    // One instance per user and data folder (off only for tools that run beside the application).
    bool single_instance = true;
    // The operating-system services (key store, security keys); default: this system's own.
    // Test launchers hand in stand-ins here.
    std::function<platform::Services()> services;
    // Where colour themes come from when the page names no registry, and which certificates
    // it is trusted with; default: the built-in registry and the system's roots.
    std::optional<theme::RegistryOptions> theme_registry;
    // The same for recipe registries.
    std::optional<recipe::RecipeRegistryOptions> recipe_registry;
    // The plug-in marketplace's registry address (in force at start and after a reset) and the
    // certificates its downloads trust beside the system's roots; default: the built-in address,
    // or QUORV_PLUGIN_REGISTRY (a mirror; tests keep the registry on this computer with it).
    std::optional<plugin::MarketplaceOptions> marketplace;
    // Certificates (a PEM file) trusted for cloud vaults beside the built-in roots: for test
    // servers with a throwaway CA only.
    std::optional<std::filesystem::path> cloud_test_ca;
    // The cloud database service's Platform API and nearest-location addresses, and which extra
    // certificates they are trusted with; default: the built-in addresses and the system's roots.
    std::optional<vault::turso_api::Endpoints> turso_platform;
    // Where OpenTofu releases come from, and which extra certificates they are trusted with;
    // default: the built-in addresses and the system's roots.
    std::optional<toolchain::FeedOptions> tofu_releases;
    // The AI model list's address and extra certificates instead of the built-in ones (tests).
    std::optional<ai::AiOptions> ai;
    // The release feed's address instead of the built-in one: QUORV_UPDATE_FEED (a mirror; tests).
    std::optional<std::string> update_feed;
};

StartOptions parse_arguments(int argc, char** argv);

// Runs the application; returns the process exit code.
int run(const StartOptions& options);

}  // namespace quorv::app
