/*
 * Turns the bytes the client prints into checked values. JSON output is read into raw structs of
 * optional strings; listing fields then pass an id check and a text cleaner before they become a
 * `PassboltEntry`, while a password skips the cleaner and goes unchanged into `SecretBytes`.
 * Listings and `parse_entry_id` share one id check, so an id accepted by either has the same
 * spelling. A listing element with a bad id is dropped alone, but output that cannot be read as
 * JSON records fails the call.
 */
#include "pwmanager/runner_output.hpp"

#include <algorithm>
#include <numeric>

#include <fmt/format.h>

#include "core/wipe.hpp"
#include "pwmanager/runner.hpp"
#include "records/records.hpp"
#include "text/lower_case.hpp"
#include "text/shorten.hpp"
#include "text/utf8.hpp"

namespace quorv::pwmanager {

// One element of the client's listing, in either spelling of its keys.
struct RawEntry {
    std::optional<std::string> ID;
    std::optional<std::string> Name;
    std::optional<std::string> Username;
    std::optional<std::string> URI;
    std::optional<std::string> FolderParentID;
};
BOOST_DESCRIBE_STRUCT(RawEntry, (), (ID, Name, Username, URI, FolderParentID))

struct RawSecret {
    std::optional<std::string> password;
};
BOOST_DESCRIBE_STRUCT(RawSecret, (), (password))

}  // namespace quorv::pwmanager

template <>
struct quorv::records::record_traits<quorv::pwmanager::RawEntry> {
    static constexpr std::string_view name = "RawEntry";
    static constexpr alias aliases[] = {{"ID", "id"},
                                        {"Name", "name"},
                                        {"Username", "username"},
                                        {"URI", "uri"},
                                        {"FolderParentID", "folder_parent_id"}};
};

template <>
struct quorv::records::record_traits<quorv::pwmanager::RawSecret> {
    static constexpr std::string_view name = "RawSecret";
};

namespace quorv::pwmanager {

namespace {

bool is_hex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Accepts just the 36-character form: hex digits in groups of 8, 4, 4, 4 and 12, with hyphens at
// offsets 8, 13, 18 and 23. Letters come out in lower case, so "0A1B2C3D-…" begins "0a1b2c3d-…".
// Surrounding spaces make the length wrong, which is why callers trim first.
std::optional<std::string> canonical_uuid(std::string_view s) {
    if (s.size() != 36) return std::nullopt;
    std::string out(s);
    for (std::size_t i = 0; i < out.size(); ++i) {
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (out[i] != '-') return std::nullopt;
            continue;
        }
        if (!is_hex(out[i])) return std::nullopt;
        if (out[i] >= 'A' && out[i] <= 'F') out[i] = static_cast<char>(out[i] - 'A' + 'a');
    }
    return out;
}

// `id` must already be canonical. A missing or blank name becomes an empty string, whereas
// username and URI stay unset. A folder id that is not a UUID is dropped without losing the entry.
PassboltEntry entry_from_raw(std::string id, RawEntry& raw) {
    PassboltEntry e;
    e.id = std::move(id);
    e.name = clean_entry_text(raw.Name, 256).value_or(std::string());
    e.username = clean_entry_text(raw.Username, 256);
    e.uri = clean_entry_text(raw.URI, 1024);
    if (raw.FolderParentID) e.folder_id = canonical_uuid(text::trim_white_space(*raw.FolderParentID));
    return e;
}

}  // namespace

Result<std::string> parse_entry_id(std::string_view text) {
    const std::string_view trimmed = text::trim_white_space(text);
    if (auto id = canonical_uuid(trimmed)) return std::move(*id);
    return make_error(Errc::invalid_argument,
                      fmt::format("{}: '{}' is not a Passbolt entry id", kProviderName,
                                  text::clean_and_shorten(trimmed, 40)));
}

std::optional<std::string> clean_entry_text(const std::optional<std::string>& value, std::size_t max_chars) {
    if (!value) return std::nullopt;
    // Trimming comes before shortening so that leading blanks do not use up `max_chars`. The
    // emptiness test comes last because cleaning can leave nothing of a value that was not empty
    // before.
    std::string cleaned = text::clean_and_shorten(text::trim_white_space(*value), max_chars);
    if (cleaned.empty()) return std::nullopt;
    return cleaned;
}

Result<std::vector<PassboltEntry>> parse_list_output(std::string_view bytes) {
    auto raw = records::from_json<std::vector<RawEntry>>(bytes);
    if (!raw)
        return make_error(
            Errc::invalid_argument,
            fmt::format("{}: the CLI's list output was not understood (is go-passbolt-cli v0.4.0 "
                        "or later installed?)",
                        kProviderName));
    std::vector<PassboltEntry> entries;
    entries.reserve(raw->size());
    for (RawEntry& r : *raw) {
        // An element without a usable id could not be fetched later, since `parse_entry_id`
        // applies the same check, so it is skipped instead of failing the whole listing.
        if (!r.ID) continue;
        auto id = canonical_uuid(text::trim_white_space(*r.ID));
        if (!id) continue;
        entries.push_back(entry_from_raw(std::move(*id), r));
    }
    if (entries.size() < 2) return entries;
    std::vector<std::string> keys;
    keys.reserve(entries.size());
    // Names are lower-cased once per entry instead of in every comparison, and indexes are sorted
    // so that `keys[i]` keeps belonging to `entries[i]`. For "beta", "Alpha", "alpha" the order
    // becomes 1, 2, 0: equal keys stay in the client's order.
    for (const PassboltEntry& e : entries) keys.push_back(text::lower_case(e.name));
    std::vector<std::size_t> order(entries.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
    std::vector<PassboltEntry> sorted;
    sorted.reserve(entries.size());
    // `order` holds each index once, so no entry is moved from twice.
    for (std::size_t i : order) sorted.push_back(std::move(entries[i]));
    return sorted;
}

Result<crypto::SecretBytes> parse_secret_output(std::string_view bytes) {
    auto raw = records::from_json<RawSecret>(bytes);
    if (!raw)
        return make_error(
            Errc::invalid_argument,
            fmt::format("{}: the CLI's output for the entry was not understood", kProviderName));
    if (!raw->password || raw->password->empty()) {
        if (raw->password) wipe(*raw->password);
        return make_error(Errc::not_found, fmt::format("{}: the entry has no password", kProviderName));
    }
    // The copy has to come before the wipe, which clears the string the JSON reader filled.
    // `bytes` is only a view, so clearing the buffer behind it is left to the caller.
    crypto::SecretBytes out = crypto::SecretBytes::copy_of(*raw->password);
    wipe(*raw->password);
    return out;
}

std::optional<std::string> parse_cli_version(std::string_view bytes) {
    const std::string decoded = text::decode_utf8_lossy(bytes);
    std::string_view rest = decoded;
    // Skips the 9 characters of the marker: in "passbolt version v0.4.2" it is found at 8, so
    // `rest` starts at 17, at "v0.4.2". Without the marker the first word of the text is taken.
    if (const auto at = rest.find(" version "); at != std::string_view::npos) rest = rest.substr(at + 9);
    rest = text::trim_white_space_start(rest);
    std::size_t end = 0;
    while (end < rest.size()) {
        const text::CodePoint cp = text::code_point_at(rest, end);
        if (text::is_white_space(cp.value)) break;
        // Advancing by whole code points keeps the cut from falling inside a multi-byte character.
        end += cp.length;
    }
    std::string word = text::clean_and_shorten(rest.substr(0, end), 40);
    if (word.empty()) return std::nullopt;
    return word;
}

}  // namespace quorv::pwmanager
