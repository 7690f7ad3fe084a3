// The application with stand-in devices for end-to-end tests: an in-process FIDO2 authenticator
// whose PIN is QUORV_TEST_KEY_PIN (default "4321"), so security-key enrolment and unlock can be
// driven from the page, and an in-memory key store. QUORV_TEST_THEME_REGISTRY replaces the default
// colour theme registry and QUORV_TEST_THEME_CA names a PEM file of certificates trusted for it
// (a test registry's throwaway CA). QUORV_TEST_RECIPE_REGISTRY and QUORV_TEST_RECIPE_CA do the same
// for the default recipe registry, QUORV_TEST_AI_MODELS and QUORV_TEST_AI_CA for the AI model list.
// QUORV_TEST_CLOUD_CA names a PEM file of certificates trusted
// for cloud vaults beside the built-in roots (a test database front's throwaway CA).
// QUORV_TEST_TURSO_API and QUORV_TEST_TURSO_LOCATION replace the cloud database service's Platform
// API base and nearest-location addresses, and QUORV_TEST_TURSO_CA names the certificates trusted
// for them. QUORV_TEST_TOFU_API and QUORV_TEST_TOFU_DOWNLOADS replace the OpenTofu release feed's
// API base and download base, and QUORV_TEST_TOFU_CA names the certificates trusted for them (a test
// feed's throwaway CA). Everything else is the real program.
#include <cstdlib>
#include <memory>

#include "app/startup.hpp"
#include "platform/keystore.hpp"
#include "platform/security_key.hpp"
#include "state/app_state.hpp"

namespace {

const char* env_value(const char* name) {
    const char* v = std::getenv(name);
    return v && *v ? v : nullptr;
}

}  // namespace

int main(int argc, char** argv) {
    auto options = quorv::app::parse_arguments(argc, argv);
    options.services = [] {
        auto services = quorv::platform::system_services();
        auto key = std::make_shared<quorv::platform::FakeAuthenticator>();
        const char* pin = env_value("QUORV_TEST_KEY_PIN");
        key->set_pin(pin ? pin : "4321");
        services.security_keys = key;
        services.keystore = std::make_shared<quorv::platform::MemoryKeyStore>();
        return services;
    };
    const char* registry = env_value("QUORV_TEST_THEME_REGISTRY");
    const char* ca = env_value("QUORV_TEST_THEME_CA");
    if (registry || ca) {
        quorv::theme::RegistryOptions themes;
        if (registry) themes.default_url = registry;
        if (ca) themes.extra_ca_file = ca;
        options.theme_registry = themes;
    }
    const char* ai_models = env_value("QUORV_TEST_AI_MODELS");
    const char* ai_ca = env_value("QUORV_TEST_AI_CA");
    if (ai_models || ai_ca) {
        quorv::ai::AiOptions ai;
        if (ai_models) ai.models_url = ai_models;
        if (ai_ca) ai.extra_ca_file = ai_ca;
        options.ai = ai;
    }
    const char* recipes = env_value("QUORV_TEST_RECIPE_REGISTRY");
    const char* recipes_ca = env_value("QUORV_TEST_RECIPE_CA");
    if (recipes || recipes_ca) {
        quorv::recipe::RecipeRegistryOptions registry_options;
        if (recipes) registry_options.default_url = recipes;
        if (recipes_ca) registry_options.extra_ca_file = recipes_ca;
        options.recipe_registry = registry_options;
    }
    // QUORV_TEST_PLUGIN_REGISTRY and QUORV_TEST_PLUGIN_CA: the plug-in marketplace's registry feed
    // (also the address a reset restores) and the certificates trusted for it and its archives.
    const char* plugins = env_value("QUORV_TEST_PLUGIN_REGISTRY");
    const char* plugins_ca = env_value("QUORV_TEST_PLUGIN_CA");
    if (plugins || plugins_ca) {
        quorv::plugin::MarketplaceOptions marketplace{.default_url = quorv::state::kDefaultPluginRegistryUrl,
                                                      .extra_ca_file = {}};
        if (plugins) marketplace.default_url = plugins;
        if (plugins_ca) marketplace.extra_ca_file = plugins_ca;
        options.marketplace = marketplace;
    }
    if (const char* cloud_ca = env_value("QUORV_TEST_CLOUD_CA")) options.cloud_test_ca = cloud_ca;
    const char* turso_api = env_value("QUORV_TEST_TURSO_API");
    const char* turso_location = env_value("QUORV_TEST_TURSO_LOCATION");
    const char* turso_ca = env_value("QUORV_TEST_TURSO_CA");
    if (turso_api || turso_location || turso_ca) {
        quorv::vault::turso_api::Endpoints turso;
        if (turso_api) turso.api_base = turso_api;
        if (turso_location) turso.location_url = turso_location;
        if (turso_ca) turso.extra_ca_file = turso_ca;
        options.turso_platform = turso;
    }
    const char* tofu_api = env_value("QUORV_TEST_TOFU_API");
    const char* tofu_downloads = env_value("QUORV_TEST_TOFU_DOWNLOADS");
    const char* tofu_ca = env_value("QUORV_TEST_TOFU_CA");
    if (tofu_api || tofu_downloads || tofu_ca) {
        auto feed = quorv::toolchain::built_in_feed();
        if (tofu_api) feed.api_base = tofu_api;
        if (tofu_downloads) feed.download_base = tofu_downloads;
        if (tofu_ca) feed.extra_ca_file = tofu_ca;
        options.tofu_releases = feed;
    }
    return quorv::app::run(options);
}
