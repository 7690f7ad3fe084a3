// Recipe registries: fetching a registry's feed, and installing one entry's script (https only,
// size cap, digest, then the header must declare the entry's id) into the library with its
// registry origin. One HTTP client per registry object, made on first use and shared by every
// fetch and installation. A feed over plain http is read only from this machine: its digests come
// over the same channel, so anyone on the path could otherwise choose the "checked" script.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "net/document_fetch.hpp"
#include "net/http_client.hpp"
#include "recipe/feed.hpp"
#include "recipe/schema.hpp"

namespace quorv::recipe {

// A downloaded script may be this long at most.
inline constexpr std::size_t kMaxRecipeBytes = 524288;
// A feed is read whole into memory; a longer one is refused.
inline constexpr std::size_t kMaxFeedBytes = 16 * 1024 * 1024;
// Every fetch and download ends within this time.
inline constexpr std::chrono::seconds kRecipeRequestLimit{30};

// The registry this build asks when no address is given (a build setting).
std::string_view built_in_recipe_registry_url() noexcept;

struct RecipeRegistryOptions {
    std::string default_url{built_in_recipe_registry_url()};
    // Certificates trusted in addition to the system's roots (tests: a throwaway CA).
    std::optional<std::filesystem::path> extra_ca_file;
};

using net::is_loopback_http;

class RecipeRegistry {
  public:
    explicit RecipeRegistry(RecipeRegistryOptions options = {});

    const std::string& default_url() const noexcept { return options_.default_url; }

    // The feed's entries in order; `url` absent means the default address. Blocking.
    // `abandon`, once true, gives the request up.
    Result<std::vector<RecipeEntry>> fetch(const std::optional<std::string>& url,
                                           const std::atomic<bool>* abandon = nullptr) const;

    // Downloads, checks and stores the entry's script; the stored recipe with its registry
    // origin. Nothing is written unless every check passed. Blocking.
    Result<Recipe> install(const RecipeEntry& entry, const std::filesystem::path& data_dir) const;

  private:
    Result<const net::HttpClient*> client() const;

    RecipeRegistryOptions options_;
    net::LazyHttpClient client_;
};

// The application state's slot of the recipe registry: the built-in one unless the program was
// started with other options.
class RecipeRegistrySlot {
  public:
    std::shared_ptr<const RecipeRegistry> get() const;
    void replace(RecipeRegistryOptions options);

  private:
    mutable std::mutex mutex_;
    std::shared_ptr<const RecipeRegistry> registry_ = std::make_shared<RecipeRegistry>();
};

}  // namespace quorv::recipe
