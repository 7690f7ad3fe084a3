/*
 * Fetches a registry feed and installs, replaces or removes plug-in folders. An install runs in
 * two halves: staging downloads the archive, checks size and digest, unpacks it and verifies the
 * manifest; committing then swaps the staged folder in by renames. The halves share no object
 * state and meet only through the folder name derived from the id, so the same plugins folder and
 * id must be given to both. Failures come back as error results, and the staging folder is removed
 * on the failure paths that follow its unpacking.
 */
#include "plugin/marketplace.hpp"

#include <cstdint>
#include <fstream>
#include <iterator>
#include <span>
#include <system_error>
#include <utility>

#include "core/paths.hpp"
#include "crypto/digest.hpp"
#include "crypto/encoding.hpp"
#include "plugin/manifest.hpp"
#include "plugin/unpack.hpp"
#include "text/ascii.hpp"
#include "text/utf8.hpp"

namespace quorv::plugin {

namespace fs = std::filesystem;

namespace {

// Two sets of prefixes, so that a message tells whether the feed or an archive download failed.
constexpr net::FetchWording kFetch{"Fetch failed: ", "Registry returned HTTP ", "Read failed: "};
constexpr net::FetchWording kDownload{"Download failed: ", "Download returned HTTP ",
                                      "Download read failed: "};

// Body bytes kept of an archive: one more than the cap, so that a longer body is known as such.
constexpr std::size_t kArchiveBodyLimit = kMaxPluginArchiveBytes + 1;

// Takes the length from the caller because it may be the declared one or the one measured on the
// body.
Error too_large(std::uint64_t length) {
    return make_error(Errc::refused, "Plugin archive too large (" + std::to_string(length) + " bytes, cap " +
                                         std::to_string(kMaxPluginArchiveBytes) + ")");
}

// Used for cleanup, where the first failure is the one to report: an error of the removal itself
// is dropped rather than replacing it. A path that does not exist is fine.
void remove_quietly(const fs::path& path) {
    std::error_code ignored;
    fs::remove_all(path, ignored);
}

}  // namespace

bool is_http_url(std::string_view url) noexcept {
    return url.starts_with("https://") || url.starts_with("http://");
}

Status validate_plugin_id(std::string_view id) {
    // The length 4 is given explicitly because the set ends in a NUL character; built from the
    // bare literal, the view would stop before it and NUL would pass. Refusing "." rules out ".."
    // as well as any clash with the dotted working folders, and refusing the separators keeps the
    // id a single path component.
    if (id.empty() || id.find_first_of(std::string_view("./\\\0", 4)) != std::string_view::npos)
        return make_error(Errc::invalid_argument, "Invalid plugin id '" + std::string(id) + "'");
    return ok_status();
}

// For "demo" this is ".demo.installing". It lies beside the final folder so that the commit can be
// a plain rename. The name depends on the id alone, so two installs of one id in the same folder
// must not run at the same time.
fs::path staging_folder(const fs::path& plugins_dir, std::string_view id) {
    return plugins_dir / ("." + std::string(id) + ".installing");
}

fs::path replaced_folder(const fs::path& plugins_dir, std::string_view id) {
    return plugins_dir / ("." + std::string(id) + ".old");
}

Status uninstall_plugin_files(const fs::path& plugins_dir, std::string_view id) {
    QUORV_CHECK(validate_plugin_id(id));
    const fs::path target = plugins_dir / std::string(id);
    std::error_code ec;
    // The link itself is examined, not its target, so a dangling link still counts as present and
    // is removed.
    const fs::file_status present = fs::symlink_status(target, ec);
    // The type is looked at before the error code, because a missing path may set the code as
    // well.
    if (present.type() == fs::file_type::not_found) return ok_status();
    if (ec) return make_error(Errc::io, "Cannot remove plugin: " + ec.message());
    fs::remove_all(target, ec);
    if (ec) return make_error(Errc::io, "Cannot remove plugin: " + ec.message());
    return ok_status();
}

// Needs a staging folder already filled by stage_plugin. Two renames do the swap, with the earlier
// folder kept under its ".old" name between them so that a failed second rename can be undone.
Status commit_staged_plugin(const fs::path& plugins_dir, std::string_view id) {
    QUORV_CHECK(validate_plugin_id(id));
    const fs::path staging = staging_folder(plugins_dir, id);
    const fs::path target = plugins_dir / std::string(id);
    const fs::path old = replaced_folder(plugins_dir, id);
    std::error_code ec;
    fs::file_status present = fs::symlink_status(target, ec);
    if (present.type() == fs::file_type::not_found) {
        // An earlier run stopped between moving its folder aside and renaming the new one in.
        std::error_code ignored;
        if (fs::exists(fs::symlink_status(old, ignored))) fs::rename(old, target, ignored);
        // Looked up again because the rename above may have brought the earlier folder back. It
        // then counts as an install being replaced and is restored if the final rename fails.
        present = fs::symlink_status(target, ec);
    }
    if (ec && present.type() != fs::file_type::not_found) {
        remove_quietly(staging);
        return make_error(Errc::io, "Cannot replace existing install: " + ec.message());
    }
    const bool replacing = present.type() != fs::file_type::not_found;
    if (replacing) {
        // With the target present, anything under the ".old" name is a leftover. It has to go
        // first, since a folder cannot be renamed onto one that is not empty.
        remove_quietly(old);
        fs::rename(target, old, ec);
        if (ec) {
            remove_quietly(staging);
            return make_error(Errc::io, "Cannot replace existing install: " + ec.message());
        }
    }
    fs::rename(staging, target, ec);
    if (ec) {
        const std::string why = ec.message();
        std::error_code ignored;
        // The rollback has its own error code, so the message returned is that of the failed
        // install and not of the restore.
        if (replacing) fs::rename(old, target, ignored);
        remove_quietly(staging);
        return make_error(Errc::io, "Cannot finalize install: " + why);
    }
    // A folder that cannot be removed now is replaced by the next install.
    if (replacing) remove_quietly(old);
    return ok_status();
}

// client_ is set up from options_, not from the moved-from parameter. This relies on options_
// being declared before client_, as members are initialised in declaration order.
Marketplace::Marketplace(MarketplaceOptions options)
    : options_(std::move(options)),
      client_(net::HttpClientOptions{.timeout = kMarketplaceRequestLimit,
                                     .extra_ca_file = options_.extra_ca_file}) {}

Result<const net::HttpClient*> Marketplace::client() const {
    return client_.get();
}

Result<std::vector<MarketplaceEntry>> Marketplace::fetch(const std::string& url,
                                                         const std::atomic<bool>* abandon) const {
    // Refused before a client is obtained, so no request goes out for such an address.
    if (url.starts_with("http://") && !net::is_loopback_http(url))
        return make_error(Errc::refused,
                          "A registry over plain http is read only from this computer: use an https address");
    auto client = this->client();
    if (!client) return make_error(Errc::network, kFetch.request_failed + client.message());
    auto response = net::get_document(**client, url, kMaxFeedBytes, kMarketplaceRequestLimit, kFetch,
                                      ErrorKind{Errc::network}, abandon);
    if (!response) return std::move(response).error();
    // The size is judged before parsing, so an oversized feed is reported as too large and not as
    // invalid JSON. Exactly 16777216 bytes still pass.
    if (response->body_length > kMaxFeedBytes)
        return make_error(Errc::refused, "Registry too large (" + std::to_string(response->body_length) +
                                             " bytes, cap " + std::to_string(kMaxFeedBytes) + ")");
    auto entries = parse_marketplace_feed(response->body);
    if (!entries) return make_error(Errc::invalid_argument, "Invalid registry JSON: " + entries.message());
    return entries;
}

Result<PluginManifest> Marketplace::stage_plugin(const fs::path& plugins_dir,
                                                 const MarketplaceEntry& entry) const {
    // Comes first because the id becomes part of the paths built below.
    QUORV_CHECK(validate_plugin_id(entry.id));
    auto client = this->client();
    if (!client) return make_error(Errc::network, kDownload.request_failed + client.message());
    auto response = net::get_document(**client, entry.downloadUrl, kArchiveBodyLimit,
                                      kMarketplaceRequestLimit, kDownload, ErrorKind{Errc::network});
    if (!response) return std::move(response).error();
    // A declared length past the cap is told as declared; the bytes beyond the cap were not kept.
    if (const auto declared = response->header("content-length")) {
        std::uint64_t length = 0;
        bool digits = !declared->empty();
        for (const char c : *declared) {
            // The bound keeps length * 10 + 9 within 64 bits. A header with a non-digit or an
            // overflowing number is ignored rather than refused; the measured body length then
            // decides. "20000000" is read in full and exceeds the cap of 16777216.
            if (c < '0' || c > '9' || length > (UINT64_MAX - 9) / 10) {
                digits = false;
                break;
            }
            length = length * 10 + static_cast<std::uint64_t>(c - '0');
        }
        if (digits && length > kMaxPluginArchiveBytes) return too_large(length);
    }
    // Covers a response whose declared length is missing, unreadable or smaller than the body.
    if (response->body_length > kMaxPluginArchiveBytes) return too_large(response->body_length);
    std::string body = std::move(response->body);

    const std::string actual = crypto::hex_encode(
        crypto::sha256(std::span(reinterpret_cast<const std::uint8_t*>(body.data()), body.size())));
    // The comparison below is exact, so surrounding white space and capitals in the registry's
    // digest are evened out first: " AB12 " becomes "ab12".
    const std::string expected = text::ascii_lower(text::trim_white_space(entry.sha256));
    if (expected.empty())
        return make_error(Errc::refused, "Registry entry missing sha256 \u2014 refusing to install");
    if (expected != actual)
        return make_error(Errc::refused, "SHA-256 mismatch (expected " + expected + ", got " + actual + ")");

    std::error_code ec = create_private_dirs(plugins_dir);
    if (ec) return make_error(Errc::io, "Cannot create plugins dir: " + ec.message());
    const fs::path staging = staging_folder(plugins_dir, entry.id);
    // Files left by an interrupted install would otherwise mix with those of this archive.
    remove_quietly(staging);
    ec = create_private_dirs(staging);
    if (ec) return make_error(Errc::io, "Cannot create staging dir: " + ec.message());
    if (auto unpacked = unpack_plugin_archive(body, staging); !unpacked) {
        remove_quietly(staging);
        return std::move(unpacked).error();
    }
    body = {};
    const fs::path manifest_path = staging / std::string(kManifestFileName);
    // The link status makes a symbolic link named plugin.toml fail the test instead of being
    // followed. A manifest in a subfolder such as demo/plugin.toml does not count either.
    const bool manifest_at_root = fs::is_regular_file(fs::symlink_status(manifest_path, ec));
    if (!manifest_at_root) {
        remove_quietly(staging);
        return make_error(Errc::invalid_argument, "Archive does not contain plugin.toml at the root");
    }
    std::string text;
    {
        std::ifstream in(manifest_path, std::ios::binary);
        text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        // A file that did not open also yields an empty text; testing is_open keeps that apart
        // from an empty manifest.
        if (in.bad() || !in.is_open()) {
            remove_quietly(staging);
            return make_error(Errc::io, "Cannot read plugin.toml of the archive");
        }
    }
    Result<PluginManifest> manifest = read_manifest(text);
    if (!manifest) {
        remove_quietly(staging);
        return make_error(Errc::invalid_argument,
                          "Invalid plugin.toml in the archive: " + manifest.message());
    }
    // The folder is named after the entry, and a plug-in loads only from the folder of its own id.
    if (manifest->id != entry.id) {
        remove_quietly(staging);
        return make_error(Errc::invalid_argument,
                          "The plugin.toml in '" + entry.id + "' names the id '" + manifest->id + "'");
    }
    // On success the staging folder stays on disk for commit_staged_plugin. A caller that decides
    // against the install has to remove it.
    return manifest;
}

// The manifest returned by staging is dropped here. A caller that wants to look at it before the
// swap calls the two steps itself.
Status Marketplace::install_plugin(const fs::path& plugins_dir, const MarketplaceEntry& entry) const {
    QUORV_CHECK(stage_plugin(plugins_dir, entry));
    return commit_staged_plugin(plugins_dir, entry.id);
}

}  // namespace quorv::plugin
