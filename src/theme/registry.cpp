#include "theme/registry.hpp"

#include <string>

#include "crypto/digest.hpp"
#include "crypto/encoding.hpp"
#include "net/document_fetch.hpp"
#include "records/records.hpp"
#include "text/utf8.hpp"
#include "theme/document.hpp"
#include "theme/installed.hpp"

#ifndef QUORV_THEME_REGISTRY_URL
#error "QUORV_THEME_REGISTRY_URL is a build setting of the theme module"
#endif

namespace quorv::theme {

namespace {

// A registry document longer than this is refused (it is read whole into memory).
constexpr std::size_t kMaxRegistryBytes = 16 * 1024 * 1024;

std::string lower_ascii(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

constexpr net::FetchWording kFetch{"Fetch failed: ", "Registry returned HTTP ", "Read failed: "};
constexpr net::FetchWording kDownload{"Download failed: ", "Download returned HTTP ",
                                      "Download read failed: "};

Result<net::HttpResponse> get(const net::HttpClient& client, const std::string& url, std::size_t limit,
                              const net::FetchWording& words, const std::atomic<bool>* abandon = nullptr) {
    return net::get_document(client, url, limit, kThemeRequestLimit, words, ErrorKind{}, abandon);
}

}  // namespace

std::string_view built_in_registry_url() noexcept {
    return QUORV_THEME_REGISTRY_URL;
}

ThemeRegistry::ThemeRegistry(RegistryOptions options)
    : options_(std::move(options)),
      client_(
          net::HttpClientOptions{.timeout = kThemeRequestLimit, .extra_ca_file = options_.extra_ca_file}) {}

Result<const net::HttpClient*> ThemeRegistry::client() const {
    return client_.get();
}

Result<std::vector<ThemeEntry>> ThemeRegistry::fetch(const std::optional<std::string>& url,
                                                     const std::atomic<bool>* abandon) const {
    const std::string address = url ? *url : options_.default_url;
    if (!address.starts_with("https://") && !address.starts_with("http://"))
        return make_error("Registry URL must be http(s)");
    auto client = this->client();
    if (!client) return make_error(kFetch.request_failed + client.message());
    auto response = get(**client, address, kMaxRegistryBytes, kFetch, abandon);
    if (!response) return std::move(response).error();
    if (response->body_length > kMaxRegistryBytes)
        return make_error("Registry too large (" + std::to_string(response->body_length) + " bytes, cap " +
                          std::to_string(kMaxRegistryBytes) + ")");
    auto entries = records::from_json<std::vector<ThemeEntry>>(response->body);
    if (!entries) return make_error("Invalid registry JSON: " + entries.message());
    return entries;
}

Result<boost::json::value> ThemeRegistry::install(const ThemeEntry& entry,
                                                  const std::filesystem::path& data_dir) const {
    if (!is_valid_theme_id(entry.id)) return invalid_theme_id(entry.id);
    if (!entry.url.starts_with("https://")) return make_error("Theme url must be https");
    auto client = this->client();
    if (!client) return make_error(kDownload.request_failed + client.message());
    auto response = get(**client, entry.url, kMaxThemeBytes, kDownload);
    if (!response) return std::move(response).error();
    if (response->body_length > kMaxThemeBytes)
        return make_error("Theme too large (" + std::to_string(response->body_length) + " bytes, cap " +
                          std::to_string(kMaxThemeBytes) + ")");
    const std::string& body = response->body;

    const auto digest =
        crypto::sha256(std::span(reinterpret_cast<const std::uint8_t*>(body.data()), body.size()));
    const std::string actual = crypto::hex_encode(digest);
    const std::string expected = lower_ascii(text::trim_white_space(entry.sha256));
    if (expected.empty()) return make_error("Registry entry missing sha256 \u2014 refusing to install");
    if (expected != actual)
        return make_error("SHA-256 mismatch (expected " + expected + ", got " + actual + ")");

    auto document = records::from_json<boost::json::value>(body);
    if (!document) return make_error("Theme is not valid JSON: " + document.message());
    QUORV_CHECK(validate_theme(*document));
    const auto* id = document->as_object().find("id")->value().if_string();
    if (!id || *id != entry.id) return make_error("Theme id does not match the registry entry");

    QUORV_CHECK(write_theme_file(data_dir, entry.id, body));
    return document;
}

}  // namespace quorv::theme
