#include "recipe/registry.hpp"

#include <cstdint>
#include <span>
#include <string>
#include <utility>

#include "crypto/digest.hpp"
#include "crypto/encoding.hpp"
#include "net/document_fetch.hpp"
#include "recipe/library.hpp"
#include "text/ascii.hpp"
#include "text/utf8.hpp"

#ifndef QUORV_RECIPE_REGISTRY_URL
#error "QUORV_RECIPE_REGISTRY_URL is a build setting of the recipe module"
#endif

namespace quorv::recipe {

namespace {

constexpr net::FetchWording kFetch{"Fetch failed: ", "Registry returned HTTP ", "Registry read failed: "};
constexpr net::FetchWording kDownload{"Download failed: ", "Download returned HTTP ",
                                      "Download read failed: "};

Result<net::HttpResponse> get(const net::HttpClient& client, const std::string& url, std::size_t limit,
                              const net::FetchWording& words, const std::atomic<bool>* abandon = nullptr) {
    return net::get_document(client, url, limit, kRecipeRequestLimit, words, ErrorKind{Errc::network},
                             abandon);
}

}  // namespace

std::string_view built_in_recipe_registry_url() noexcept {
    return QUORV_RECIPE_REGISTRY_URL;
}

RecipeRegistry::RecipeRegistry(RecipeRegistryOptions options)
    : options_(std::move(options)),
      client_(
          net::HttpClientOptions{.timeout = kRecipeRequestLimit, .extra_ca_file = options_.extra_ca_file}) {}

Result<const net::HttpClient*> RecipeRegistry::client() const {
    return client_.get();
}

Result<std::vector<RecipeEntry>> RecipeRegistry::fetch(const std::optional<std::string>& url,
                                                       const std::atomic<bool>* abandon) const {
    const std::string address = url ? *url : options_.default_url;
    if (!address.starts_with("https://") && !address.starts_with("http://"))
        return make_error(Errc::invalid_argument, "Registry URL must be http(s)");
    if (address.starts_with("http://") && !is_loopback_http(address))
        return make_error(Errc::refused,
                          "A registry over plain http is read only from this computer: use an https address");
    auto client = this->client();
    if (!client) return make_error(Errc::network, kFetch.request_failed + client.message());
    auto response = get(**client, address, kMaxFeedBytes, kFetch, abandon);
    if (!response) return std::move(response).error();
    if (response->body_length > kMaxFeedBytes)
        return make_error(Errc::refused, "Registry too large (" + std::to_string(response->body_length) +
                                             " bytes, cap " + std::to_string(kMaxFeedBytes) + ")");
    const std::string text = text::decode_utf8_lossy(response->body);
    auto entries = parse_registry_feed(text);
    if (!entries) return make_error(Errc::invalid_argument, "Invalid registry JSON: " + entries.message());
    return entries;
}

Result<Recipe> RecipeRegistry::install(const RecipeEntry& entry,
                                       const std::filesystem::path& data_dir) const {
    if (!is_valid_recipe_id(entry.id))
        return make_error(Errc::invalid_argument, "Invalid recipe id '" + entry.id + "'");
    if (!entry.url.starts_with("https://")) return make_error(Errc::refused, "Recipe url must be https");
    const std::string expected = text::ascii_lower(text::trim_white_space(entry.sha256));
    if (expected.empty())
        return make_error(Errc::refused, "Registry entry has no sha256 \u2014 refusing to install");
    auto client = this->client();
    if (!client) return make_error(Errc::network, kDownload.request_failed + client.message());
    auto response = get(**client, entry.url, kMaxRecipeBytes, kDownload);
    if (!response) return std::move(response).error();
    if (response->body_length > kMaxRecipeBytes)
        return make_error(Errc::refused, "Recipe too large (" + std::to_string(response->body_length) +
                                             " bytes, cap " + std::to_string(kMaxRecipeBytes) + ")");
    const std::string& body = response->body;
    const auto digest =
        crypto::sha256(std::span(reinterpret_cast<const std::uint8_t*>(body.data()), body.size()));
    const std::string actual = crypto::hex_encode(digest);
    if (actual != expected)
        return make_error(Errc::refused, "SHA-256 mismatch (expected " + expected + ", got " + actual + ")");
    if (!text::is_valid_utf8(body)) return make_error(Errc::invalid_argument, "Recipe is not valid UTF-8");
    auto parsed = parse_recipe(body);
    if (auto* error = std::get_if<RecipeHeaderError>(&parsed))
        return make_error(Errc::invalid_argument, error->message());
    const std::string& declared = std::get<Recipe>(parsed).id;
    if (declared != entry.id)
        return make_error(Errc::invalid_argument,
                          "Recipe declares id '" + declared + "' but the registry lists '" + entry.id + "'");
    auto saved = save_recipe(data_dir, body);
    if (!saved) return saved;
    Origin origin = origin::Registry{entry.repo, actual};
    auto recorded = store_registry_recipe(data_dir, entry.id, origin);
    if (!recorded.ok()) return std::move(recorded).error();
    saved->origin = std::move(origin);
    return saved;
}

std::shared_ptr<const RecipeRegistry> RecipeRegistrySlot::get() const {
    std::lock_guard lock(mutex_);
    return registry_;
}

void RecipeRegistrySlot::replace(RecipeRegistryOptions options) {
    auto made = std::make_shared<const RecipeRegistry>(std::move(options));
    std::lock_guard lock(mutex_);
    registry_ = std::move(made);
}

}  // namespace quorv::recipe
