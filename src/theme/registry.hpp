// Theme registries: fetching a registry's list of themes and installing a theme from one entry
// (download over https, size cap, digest, checks, then the file). One HTTP client per process,
// made on first use and shared by every fetch and installation.
#pragma once

#include <boost/json/value.hpp>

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
#include "theme/document.hpp"
#include "theme/entry.hpp"

namespace quorv::theme {

// Every registry fetch and theme download ends within this time.
inline constexpr std::chrono::seconds kThemeRequestLimit{30};

// The registry this build asks when no address is given (a build setting).
std::string_view built_in_registry_url() noexcept;

struct RegistryOptions {
    // The registry used when the page names none.
    std::string default_url{built_in_registry_url()};
    // Certificates trusted in addition to the system's roots (tests: a throwaway CA).
    std::optional<std::filesystem::path> extra_ca_file;
};

class ThemeRegistry {
  public:
    explicit ThemeRegistry(RegistryOptions options = {});

    const std::string& default_url() const noexcept { return options_.default_url; }

    // The registry's entries in document order; `url` absent means the default address.
    // Blocking: run it on the blocking pool.
    // `abandon`, once true, gives the request up.
    Result<std::vector<ThemeEntry>> fetch(const std::optional<std::string>& url,
                                          const std::atomic<bool>* abandon = nullptr) const;

    // Downloads, checks and installs the theme of `entry` into `data_dir`; the parsed document.
    // Blocking: run it on the blocking pool.
    Result<boost::json::value> install(const ThemeEntry& entry, const std::filesystem::path& data_dir) const;

  private:
    Result<const net::HttpClient*> client() const;

    RegistryOptions options_;
    net::LazyHttpClient client_;
};

}  // namespace quorv::theme
