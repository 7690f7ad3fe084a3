/*
 * Takes a signed release from feed to installed program. check_release fetches the feed and
 * read_release_feed turns it into a ReleaseOffer when its version is newer; download_release then
 * fetches the offered file and passes it through verify_release before returning it, and
 * download_and_install hands those bytes to the installer. The offer carries everything the later
 * steps need from the feed, including the signature text and the running version. Each step
 * returns its failure to the caller, so a later step does not run after an earlier one failed.
 */
#include "update/updater.hpp"

#include <boost/json/object.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include "net/http_client.hpp"
#include "update/minisign.hpp"
#include "update/update_check.hpp"

namespace quorv::update {

namespace {

constexpr std::string_view kInsecureEndpoint =
    "The configured updater endpoint must use a secure protocol like `https`.";

// A member of another JSON type counts as absent. Required members then give the "not set" errors
// below, while an optional one, such as numeric notes, is dropped quietly.
std::optional<std::string> string_member(const boost::json::object& o, std::string_view key) {
    const auto* v = o.if_contains(key);
    if (v == nullptr || !v->is_string()) return std::nullopt;
    return std::string(v->get_string());
}

// Statuses 400 to 599 become errors here, but a body over the limit does not: the caller must
// compare body_length with the same limit before using the body.
Result<net::HttpResponse> fetch(const std::string& url, const UpdaterOptions& options,
                                std::size_t body_limit = kMaxFeedBytes) {
    net::HttpClientOptions client_options;
    client_options.timeout = options.timeout;
    client_options.extra_ca_file = options.extra_ca_file;
    QUORV_TRY(auto client, net::HttpClient::build(std::move(client_options)));
    net::HttpRequest request;
    request.url = url;
    request.body_limit = body_limit;
    QUORV_TRY(auto response, client.send(request));
    if (response.status >= 400 && response.status <= 599) {
        return make_error(url + " answered with HTTP status " + std::to_string(response.status) + ".");
    }
    return response;
}

// Whole mebibytes are shown as such and other sizes in bytes: 536870912 gives "512 MiB", 1500
// gives "1500 bytes".
std::string size_text(std::size_t bytes) {
    constexpr std::size_t kMiB = std::size_t{1} << 20;
    return bytes % kMiB == 0 ? std::to_string(bytes / kMiB) + " MiB" : std::to_string(bytes) + " bytes";
}

// Compares by meaning when both texts are versions, so "v1.4.0" matches "1.4.0", but "1.4.0+1"
// does not since the build part counts. If either cannot be parsed, the texts must be identical.
bool same_version(std::string_view a, std::string_view b) {
    auto va = parse_version(a), vb = parse_version(b);
    if (va && vb) return compare_versions(*va, *vb) == 0;
    return a == b;
}

}  // namespace

// Unlike build_update_info, it reports an unreadable feed or version as an error and keeps the
// empty result for a feed that is simply not newer.
Result<std::optional<ReleaseOffer>> read_release_feed(std::string_view feed_text,
                                                      std::string_view current_version,
                                                      std::string_view platform) {
    boost::system::error_code ec;
    boost::json::value feed = boost::json::parse(feed_text, ec);
    if (ec || !feed.is_object()) return make_error("The update feed is not a JSON object.");
    const auto& obj = feed.get_object();
    auto version_text = string_member(obj, "version");
    if (!version_text) return make_error("The update feed names no version.");
    auto offered = parse_version(*version_text);
    if (!offered)
        return make_error("The update feed's version " + *version_text + " is not a semantic version.");
    auto running = parse_version(current_version);
    if (!running)
        return make_error("The running version " + std::string(current_version) + " cannot be read.");
    // This comes before the platform lookup, so a feed that is not newer gives none even if it
    // lacks this platform or a signature.
    if (compare_versions(*offered, *running) <= 0) return std::optional<ReleaseOffer>{};

    // The address and signature come from this entry: the platform's own object when "platforms"
    // is an object, otherwise the top level. Once "platforms" is an object there is no falling
    // back to the top level, so a missing platform is an error. Date and notes are read from the
    // top level in both cases.
    const boost::json::object* entry = &obj;
    if (const auto* platforms = obj.if_contains("platforms"); platforms && platforms->is_object()) {
        const auto* mine = platforms->get_object().if_contains(platform);
        if (mine == nullptr || !mine->is_object()) {
            return make_error("The update feed offers no release for " + std::string(platform) + ".");
        }
        entry = &mine->get_object();
    }
    ReleaseOffer offer;
    auto signature = string_member(*entry, "signature");
    if (!signature) return make_error("the `signature` field was not set on the updater response");
    auto url = string_member(*entry, "url");
    if (!url) return make_error("the `url` field was not set on the updater response");
    offer.current_version = std::string(current_version);
    // The normalised text is stored, so a feed saying "v1.5.0" gives "1.5.0". The address is taken
    // as it stands; its scheme is checked in download_release.
    offer.version = offered->text();
    offer.date = string_member(obj, "pub_date");
    offer.body = string_member(obj, "notes");
    offer.url = std::move(*url);
    offer.signature = std::move(*signature);
    offer.raw_json = std::string(feed_text);
    return std::optional<ReleaseOffer>{std::move(offer)};
}

Result<std::optional<ReleaseOffer>> check_release(const UpdaterSettings& settings,
                                                  const UpdaterOptions& options) {
    if (settings.endpoints.empty()) return make_error("The updater has no endpoint configured.");
    // All endpoints are checked before the first is contacted, so one insecure entry fails the
    // whole check even if an earlier endpoint would have answered.
    for (const auto& endpoint : settings.endpoints) {
        if (!endpoint.starts_with("https://")) return make_error(std::string(kInsecureEndpoint));
    }
    Error last = make_error("The updater has no endpoint configured.");
    for (const auto& endpoint : settings.endpoints) {
        // Only a failed fetch, which includes statuses 400 to 599, moves on to the next endpoint.
        // The first one that answers decides the result: an oversized or unreadable feed from it
        // is returned as an error without trying the others.
        auto response = fetch(endpoint, options);
        if (!response) {
            last = std::move(response).error();
            continue;
        }
        if (response->body_length > kMaxFeedBytes)
            return make_error("The update feed " + endpoint + " is larger than 1 MiB.");
        return read_release_feed(response->body, options.current_version, options.platform);
    }
    // Reached only when each endpoint failed to answer; the error is that of the last one tried.
    return last;
}

// Checks in order that the offer is newer, that the signature fits the bytes and, if the settings
// ask for it, that the signature was made for the offered version. The bytes must be the complete
// file.
Status verify_release(const ReleaseOffer& offer, std::span<const std::uint8_t> artefact,
                      const UpdaterSettings& settings) {
    // The comparison is repeated because this function can be called with an offer that did not
    // come from read_release_feed. A version that cannot be parsed is refused with the same
    // message.
    auto offered = parse_version(offer.version), running = parse_version(offer.current_version);
    if (!offered || !running || compare_versions(*offered, *running) <= 0) {
        return make_error("The update " + offer.version + " is not newer than the running version " +
                          offer.current_version + ".");
    }
    QUORV_TRY(auto key, read_public_key(settings.pubkey));
    QUORV_TRY(auto signature, read_signature(offer.signature));
    // This must come before signed_version is used: the version is read from the trusted comment,
    // which is only vouched for once the signature check has passed.
    QUORV_CHECK(verify_signature(key, signature, artefact));
    if (!settings.require_signed_version) return {};
    auto signed_for = signed_version(signature);
    if (!signed_for) {
        return make_error(
            "The update signature does not specify the version it was signed for, which "
            "`requireSignedVersion` requires. Re-sign and re-publish this release, or disable "
            "`requireSignedVersion`.");
    }
    // A valid signature alone does not tie the file to the announced number. If the feed announces
    // 1.5.0 but serves a file signed with "version:1.3.0", the signature verifies and this
    // comparison refuses it.
    if (!same_version(*signed_for, offer.version)) {
        return make_error("The update was signed for version " + *signed_for +
                          " but the update endpoint announced version " + offer.version +
                          ". The endpoint response may have been tampered with to force installing a "
                          "different release.");
    }
    return {};
}

Result<std::vector<std::uint8_t>> download_release(const ReleaseOffer& offer, const UpdaterSettings& settings,
                                                   const UpdaterOptions& options) {
    if (!offer.url.starts_with("https://")) {
        return make_error("The update's download address must use a secure protocol like `https`.");
    }
    QUORV_TRY(auto response, fetch(offer.url, options, options.max_release_bytes));
    // An oversized download is refused before verification, as the body would not be the whole
    // file.
    if (response.body_length > options.max_release_bytes)
        return make_error("The update's download is larger than " + size_text(options.max_release_bytes) +
                          "; it was not installed.");
    std::vector<std::uint8_t> bytes(response.body.begin(), response.body.end());
    QUORV_CHECK(verify_release(offer, bytes, settings));
    return bytes;
}

// The installer gets the same bytes in memory that were verified, with no second read or download
// in between. If the download or verification fails, the installer is not called.
Status download_and_install(const ReleaseOffer& offer, const UpdaterSettings& settings,
                            const UpdaterOptions& options) {
    QUORV_TRY(auto bytes, download_release(offer, settings, options));
    return install_program(bytes, options.install);
}

std::string to_json(const ReleaseOffer& offer, std::uint32_t rid) {
    auto text_or_null = [](const std::optional<std::string>& s) {
        return s ? boost::json::value(*s) : boost::json::value(nullptr);
    };
    boost::json::object o;
    o["rid"] = rid;
    o["currentVersion"] = offer.current_version;
    o["version"] = offer.version;
    o["date"] = text_or_null(offer.date);
    o["body"] = text_or_null(offer.body);
    boost::system::error_code ec;
    // The stored feed text is parsed again so that it is embedded as JSON rather than as a quoted
    // string; if it does not parse, "rawJson" is null and the reply is still produced.
    boost::json::value raw = boost::json::parse(offer.raw_json, ec);
    o["rawJson"] = ec ? boost::json::value(nullptr) : std::move(raw);
    return boost::json::serialize(o);
}

}  // namespace quorv::update
