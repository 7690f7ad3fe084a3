/*
 * Fetches OpenTofu release data over HTTP and interprets it with functions that need no network.
 * The three public requests share one path: obtain the client, build the address, then call get,
 * which applies the size and time limits and words the failures. The version without its "v" is
 * the common key: latest_version strips the prefix, the download addresses add it back, and file
 * names use it bare. Bodies are held in memory, and the archive is unpacked from there without
 * touching the disk.
 */
#include "toolchain/release_feed.hpp"

#include <archive.h>
#include <archive_entry.h>

#include <boost/json/parse.hpp>

#include <memory>

#include "text/utf8.hpp"
#include "toolchain/tofu_binary.hpp"

#ifndef QUORV_TOFU_RELEASE_API
#error "QUORV_TOFU_RELEASE_API is a build setting of the toolchain module"
#endif
#ifndef QUORV_TOFU_RELEASE_DOWNLOADS
#error "QUORV_TOFU_RELEASE_DOWNLOADS is a build setting of the toolchain module"
#endif
#ifndef QUORV_SOURCE_REPOSITORY_URL
#error "QUORV_SOURCE_REPOSITORY_URL is a build setting of the toolchain module"
#endif

namespace quorv::toolchain {

namespace {

// "HTTP 404 Not Found"; "HTTP 599" for a code without a standard phrase.
std::string status_text(long status) {
    std::string text = "HTTP " + std::to_string(status);
    const auto reason = net::standard_reason(status);
    if (!reason) return text;
    return text + " " + std::string(*reason);
}

// How one kind of request reports its failures: "<request_failed><client's words>", and a status
// of 400 and above as "<status_prefix><status><status_suffix>".
struct Wording {
    const char* request_failed;
    const char* status_prefix;
    const char* status_suffix;
    const char* too_large;
};

// A 404 for an archive reads "No such release asset (HTTP 404 Not Found)", while a 403 for the
// latest release reads "GitHub answered HTTP 403 Forbidden".
constexpr Wording kLatest{"Could not reach GitHub: ", "GitHub answered ", "", "GitHub's answer is too large"};
constexpr Wording kArchive{"Download failed: ", "No such release asset (", ")",
                           "The release archive is too large"};
constexpr Wording kSums{"Could not fetch checksums: ", "No checksums for this release (", ")",
                        "The checksum list is too large"};

// Lets the early returns in unpack_tofu_archive free the reader without a call of their own.
struct ArchiveCloser {
    void operator()(struct archive* a) const noexcept { archive_read_free(a); }
};
using ArchivePtr = std::unique_ptr<struct archive, ArchiveCloser>;

// The text belongs to the reader, so it is copied into the error while the reader is still alive.
// libarchive may have no text to give, hence the fallback sentence.
Error reader_error(struct archive* a) {
    const char* text = archive_error_string(a);
    return make_error(Errc::io, text != nullptr && *text != '\0'
                                    ? std::string(text)
                                    : std::string("The archive could not be read"));
}

// Tar members may lie in folders, zip members may not. "dir/tofu" matches because the character
// before the last four is a slash; "xtofu" fails, as that character is "x". The size test comes
// first so that the index cannot go below zero.
bool names_executable(std::string_view path, bool is_zip) {
    const std::string_view exe = is_zip ? "tofu.exe" : "tofu";
    if (path == exe) return true;
    if (is_zip) return false;
    return path.size() > exe.size() && path.ends_with(exe) && path[path.size() - exe.size() - 1] == '/';
}

}  // namespace

FeedOptions built_in_feed() {
    return FeedOptions{QUORV_TOFU_RELEASE_API, QUORV_TOFU_RELEASE_DOWNLOADS,
                       std::string("Quorv (") + QUORV_SOURCE_REPOSITORY_URL + ")", std::nullopt};
}

// The version goes in as given, so it must come without a leading "v". For example "1.8.0",
// "macos" and "aarch64" give "tofu_1.8.0_darwin_arm64.tar.gz".
std::optional<std::string> release_asset_name(std::string_view version, std::string_view os,
                                              std::string_view arch) {
    std::string_view os_word;
    if (os == "windows")
        os_word = "windows";
    else if (os == "linux")
        os_word = "linux";
    else if (os == "macos")
        os_word = "darwin";
    else
        return std::nullopt;
    std::string_view arch_word;
    if (arch == "x86_64")
        arch_word = "amd64";
    else if (arch == "aarch64")
        arch_word = "arm64";
    else if (arch == "x86")
        arch_word = "386";
    else if (arch == "arm")
        arch_word = "arm";
    else
        return std::nullopt;
    const std::string_view ext = os_word == "windows" ? "zip" : "tar.gz";
    return "tofu_" + std::string(version) + "_" + std::string(os_word) + "_" + std::string(arch_word) + "." +
           std::string(ext);
}

std::string_view platform_os() noexcept {
    return "linux";
}

std::string_view platform_arch() noexcept {
#if defined(__x86_64__)
    return "x86_64";
#elif defined(__aarch64__)
    return "aarch64";
#elif defined(__i386__)
    return "x86";
#elif defined(__arm__)
    return "arm";
#else
    // Not a name release_asset_name knows, so such a platform gets no asset name.
    return "unknown";
#endif
}

// For the line "AB12 *t.zip" and the file "t.zip", the first word spans 0 to 4 and the second
// starts at 5; the star is dropped, the names match and the result is "ab12". Lines with fewer
// than two words are skipped, and names must match in full.
std::optional<std::string> find_checksum(std::string_view sums, std::string_view file) {
    while (!sums.empty()) {
        const std::size_t lf = sums.find('\n');
        std::string_view line = sums.substr(0, lf);
        // The last line may lack a newline. Adding one to npos would wrap to 0 and read the same
        // line forever, so the rest is set to empty instead.
        sums = lf == std::string_view::npos ? std::string_view{} : sums.substr(lf + 1);
        // Carriage return counts as space, so lists with CRLF line ends give the same names.
        constexpr std::string_view kSpace = " \t\r\f\v";
        const std::size_t a = line.find_first_not_of(kSpace);
        if (a == std::string_view::npos) continue;
        const std::size_t a_end = line.find_first_of(kSpace, a);
        if (a_end == std::string_view::npos) continue;
        const std::size_t b = line.find_first_not_of(kSpace, a_end);
        if (b == std::string_view::npos) continue;
        const std::size_t b_end = line.find_first_of(kSpace, b);
        std::string_view name = line.substr(b, b_end == std::string_view::npos ? line.npos : b_end - b);
        while (!name.empty() && name.front() == '*') name.remove_prefix(1);
        if (name != file) continue;
        std::string digest(line.substr(a, a_end - a));
        for (char& c : digest)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        // Lower case gives one spelling whatever the list uses, so digests can be compared as
        // plain text.
        return digest;
    }
    return std::nullopt;
}

// Only the expected format is enabled, so is_zip must agree with the bytes. The archive is read in
// place, and the first matching member is returned whole.
Result<std::string> unpack_tofu_archive(std::string_view archive, bool is_zip) {
    ArchivePtr reader(archive_read_new());
    if (!reader) return make_error(Errc::io, "The archive reader could not be made");
    if (is_zip) {
        archive_read_support_format_zip(reader.get());
    } else {
        archive_read_support_filter_gzip(reader.get());
        archive_read_support_format_tar(reader.get());
    }
    if (archive_read_open_memory(reader.get(), archive.data(), archive.size()) != ARCHIVE_OK)
        return reader_error(reader.get());
    const std::string exe = is_zip ? "tofu.exe" : "tofu";
    for (;;) {
        struct archive_entry* entry = nullptr;
        const int status = archive_read_next_header(reader.get(), &entry);
        if (status == ARCHIVE_EOF) break;
        // libarchive's codes fall with severity. A warning still delivers a usable entry and is
        // let through; anything below it ends the reading.
        if (status < ARCHIVE_WARN) return reader_error(reader.get());
        const char* name = archive_entry_pathname(entry);
        // The type test passes over folders and links that carry the executable's name. Unread
        // data of a skipped member is passed over by the next header call.
        if (name == nullptr || archive_entry_filetype(entry) != AE_IFREG || !names_executable(name, is_zip))
            continue;
        std::string content;
        char buffer[64 * 1024];
        for (;;) {
            const la_ssize_t got = archive_read_data(reader.get(), buffer, sizeof buffer);
            // A read error discards what was gathered, so a truncated executable is never returned
            // as a success.
            if (got < 0) return reader_error(reader.get());
            if (got == 0) break;
            content.append(buffer, static_cast<std::size_t>(got));
        }
        return content;
    }
    return make_error(Errc::not_found, "The archive does not contain " + exe);
}

// client_ is built from options_, not from the moved-out parameter, so options_ must stay declared
// before it. The client has no timeout of its own because get sets one for each request.
ReleaseFeed::ReleaseFeed(FeedOptions options)
    : options_(std::move(options)),
      client_(net::HttpClientOptions{.timeout = std::nullopt, .extra_ca_file = options_.extra_ca_file}) {}

// Each request method calls this first and hands back its error before any address is built.
Result<const net::HttpClient*> ReleaseFeed::client() const {
    return client_.get();
}

namespace {

// The one place where requests are sent. Trouble in transport becomes an io error in the client's
// words; an unwelcome status or an oversized body becomes refused.
Result<std::string> get(const net::HttpClient& client, const FeedOptions& options, std::string url,
                        std::size_t limit, std::chrono::milliseconds time, const Wording& words) {
    net::HttpRequest request;
    request.url = std::move(url);
    request.headers.push_back({"User-Agent", options.user_agent});
    request.timeout = time;
    request.body_limit = limit;
    net::HttpFailure failure;
    auto response = client.send(request, failure);
    if (!response) {
        // A failure with no status, or one that came after a success status, is not the server's
        // refusal, so the client's message is the useful one. Other statuses are reported as
        // answers.
        if (failure.status == 0 || net::is_success_status(failure.status))
            return make_error(Errc::io, words.request_failed + response.message());
        return make_error(Errc::refused,
                          words.status_prefix + status_text(failure.status) + words.status_suffix);
    }
    if (response->status >= 400)
        return make_error(Errc::refused,
                          words.status_prefix + status_text(response->status) + words.status_suffix);
    // Catches what is below 400 yet no success, such as a 304.
    if (!net::is_success_status(response->status))
        return make_error(Errc::refused, words.request_failed + status_text(response->status));
    // The limit also went into the request; this check turns an oversized length into an error
    // naming both numbers.
    if (response->body_length > limit)
        return make_error(Errc::refused, std::string(words.too_large) + " (" +
                                             std::to_string(response->body_length) + " bytes, cap " +
                                             std::to_string(limit) + ")");
    return std::move(response->body);
}

}  // namespace

Result<std::string> ReleaseFeed::latest_version() const {
    auto client = this->client();
    if (!client) return client.error();
    QUORV_TRY(std::string body,
              get(**client, options_, options_.api_base + "/repos/opentofu/opentofu/releases/latest",
                  kMaxApiAnswerBytes, kFeedRequestLimit, kLatest));
    boost::system::error_code ec;
    const boost::json::value answer = boost::json::parse(body, ec);
    if (ec) return make_error(Errc::invalid_argument, "GitHub's answer is not JSON: " + ec.message());
    // if_object gives null for an answer that is valid JSON but not an object, such as a list, so
    // that case ends in the same error as a missing tag.
    const auto* object = answer.if_object();
    const boost::json::value* tag = object ? object->if_contains("tag_name") : nullptr;
    if (tag == nullptr || !tag->is_string())
        return make_error(Errc::not_found, "GitHub's latest release has no tag");
    return std::string(strip_leading_v(std::string_view(tag->as_string())));
}

// "1.8.0" leads to the folder "/v1.8.0/"; a version that still had its prefix would give
// "/vv1.8.0/".
Result<std::string> ReleaseFeed::download_asset(std::string_view version, std::string_view asset) const {
    auto client = this->client();
    if (!client) return client.error();
    std::string url = options_.download_base + "/v" + std::string(version) + "/" + std::string(asset);
    return get(**client, options_, std::move(url), kMaxArchiveBytes, kArchiveRequestLimit, kArchive);
}

Result<std::string> ReleaseFeed::download_sums(std::string_view version) const {
    auto client = this->client();
    if (!client) return client.error();
    std::string url = options_.download_base + "/v" + std::string(version) + "/tofu_" + std::string(version) +
                      "_SHA256SUMS";
    QUORV_TRY(std::string body,
              get(**client, options_, std::move(url), kMaxSumsBytes, kFeedRequestLimit, kSums));
    // The list is handled as text from here on, so bytes that are not are turned away before a
    // caller searches them.
    if (!text::is_valid_utf8(body))
        return make_error(Errc::invalid_argument, "The checksum list is not UTF-8 text");
    return body;
}

}  // namespace quorv::toolchain
