#include "plugin/unpack.hpp"

#include <fcntl.h>
#include <unistd.h>
#include <zip.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <memory>
#include <system_error>
#include <vector>

#include "platform/unique_fd.hpp"
#include "text/utf16.hpp"
#include "text/utf8.hpp"

namespace quorv::plugin {

namespace fs = std::filesystem;

namespace {

// Code page 437, bytes 0x80 to 0xFF (the lower half is ASCII).
constexpr std::array<char16_t, 128> kCp437High = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE,
    0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
    0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA,
    0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514,
    0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C,
    0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320,
    0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

constexpr std::uint32_t kLinkBits = 0120000;

struct ZipDiscard {
    void operator()(zip_t* archive) const noexcept { zip_discard(archive); }
};
struct ZipClose {
    void operator()(zip_file_t* file) const noexcept { zip_fclose(file); }
};

// The entry's name for a message: in double quotes, with quotes, backslashes and control
// characters escaped.
std::string quoted_name(std::string_view name) {
    std::string out = "\"";
    for (const char c : name) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20 || u == 0x7F) {
            constexpr const char* kHex = "0123456789abcdef";
            out += "\\u{";
            if (u >= 0x10) out += kHex[u >> 4];
            out += kHex[u & 0xF];
            out += '}';
        } else {
            out += c;
        }
    }
    return out + "\"";
}

bool equals_ascii_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i];
        char y = b[i];
        if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
        if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
        if (x != y) return false;
    }
    return true;
}

bool is_reserved_device_name(std::string_view component) {
    std::string_view stem = component.substr(0, component.find_first_of(".:"));
    while (!stem.empty() && (stem.back() == ' ' || stem.back() == '.')) stem.remove_suffix(1);
    if (stem.empty()) return false;
    for (const std::string_view name : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$", "CLOCK$"})
        if (equals_ascii_ignoring_case(stem, name)) return true;
    if (stem.size() < 4) return false;
    const std::string_view head = stem.substr(0, 3);
    if (!equals_ascii_ignoring_case(head, "COM") && !equals_ascii_ignoring_case(head, "LPT")) return false;
    const std::string_view digit = stem.substr(3);
    return (digit.size() == 1 && digit[0] >= '1' && digit[0] <= '9') || digit == "\u00B9" ||
           digit == "\u00B2" || digit == "\u00B3";
}

bool is_windows_file_name(std::string_view component) {
    const std::size_t units = text::utf16_length(component);
    if (units < 1 || units > 255) return false;
    for (const char c : component) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F) return false;
        if (std::string_view("<>:\"/\\|?*").find(c) != std::string_view::npos) return false;
    }
    if (component.back() == ' ' || component.back() == '.') return false;
    return !is_reserved_device_name(component);
}

bool is_ascii_letter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Whether `path` is `root` or below it, component by component.
bool is_within(const fs::path& path, const fs::path& root) {
    auto p = path.begin();
    for (auto r = root.begin(); r != root.end(); ++r, ++p) {
        if (p == path.end() || *p != *r) return false;
    }
    return true;
}

// Reads the whole entry; the content may take at most `budget` bytes.
Result<std::string> read_entry(zip_file_t* file, std::uint64_t budget) {
    std::string content;
    std::array<char, 65536> chunk{};
    for (;;) {
        const zip_int64_t n = zip_fread(file, chunk.data(), chunk.size());
        if (n < 0)
            return make_error(Errc::invalid_argument, std::string("Cannot read entry: ") +
                                                          zip_error_strerror(zip_file_get_error(file)));
        if (n == 0) break;
        if (content.size() + static_cast<std::uint64_t>(n) > budget)
            return make_error(Errc::refused, "The archive unpacks to more than 64 MiB");
        content.append(chunk.data(), static_cast<std::size_t>(n));
    }
    return content;
}

Status write_file(const fs::path& out, const fs::path& root, zip_file_t* file, std::uint64_t& budget) {
    const fs::path parent = out.parent_path();
    std::error_code ec;
    fs::create_directories(parent, ec);
    if (ec) return make_error(Errc::io, "Cannot create parent " + parent.string() + ": " + ec.message());
    const fs::path canonical_parent = fs::canonical(parent, ec);
    if (ec) return make_error(Errc::io, "Cannot canonicalize " + parent.string() + ": " + ec.message());
    if (!is_within(canonical_parent, root))
        return make_error(Errc::refused, "Refusing to write " + out.string() + " outside staging root");
    // The file is made inside the folder just checked, and never through a link.
    platform::UniqueFd folder(
        ::open(canonical_parent.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (folder.get() < 0)
        return make_error(Errc::io, "Cannot create file " + out.string() + ": " + std::strerror(errno));
    platform::UniqueFd target(::openat(folder.get(), out.filename().c_str(),
                                       O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (target.get() < 0)
        return make_error(Errc::io, "Cannot create file " + out.string() + ": " + std::strerror(errno));
    auto content = read_entry(file, budget);
    if (!content) return std::move(content).error();
    budget -= content->size();
    std::size_t written = 0;
    while (written < content->size()) {
        const ssize_t n = ::write(target.get(), content->data() + written, content->size() - written);
        if (n < 0) {
            if (errno == EINTR) continue;
            return make_error(Errc::io, std::string("Cannot write file: ") + std::strerror(errno));
        }
        written += static_cast<std::size_t>(n);
    }
    if (::close(target.release()) != 0)
        return make_error(Errc::io, std::string("Cannot write file: ") + std::strerror(errno));
    return ok_status();
}

}  // namespace

std::string decode_entry_name(std::string_view raw) {
    if (text::is_valid_utf8(raw)) return std::string(raw);
    std::string out;
    out.reserve(raw.size() * 2);
    for (const char c : raw) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x80)
            out += c;
        else
            text::append_utf8(out, kCp437High[u - 0x80]);
    }
    return out;
}

std::optional<fs::path> safe_entry_path(std::string_view name) {
    if (name.find('\0') != std::string_view::npos) return std::nullopt;
    // A leading drive and root are skipped: the name's relative components are kept.
    std::string_view rest = name;
    if (rest.size() >= 2 && is_ascii_letter(rest[0]) && rest[1] == ':') rest.remove_prefix(2);
    std::vector<std::string_view> accepted;
    std::size_t start = 0;
    while (start <= rest.size()) {
        std::size_t end = rest.find_first_of("/\\", start);
        if (end == std::string_view::npos) end = rest.size();
        const std::string_view component = rest.substr(start, end - start);
        start = end + 1;
        if (component.empty() || component == ".") continue;
        if (component == "..") {
            if (accepted.empty()) return std::nullopt;
            accepted.pop_back();
            continue;
        }
        // A drive written after other components is no file name (it holds a colon).
        if (!is_windows_file_name(component)) return std::nullopt;
        accepted.push_back(component);
    }
    fs::path out;
    for (const std::string_view component : accepted) out /= fs::path(std::string(component));
    return out;
}

std::optional<std::uint32_t> entry_mode(std::uint8_t host, std::uint32_t external_attributes) noexcept {
    if (external_attributes == 0) return std::nullopt;
    if (host == ZIP_OPSYS_DOS) {
        constexpr std::uint32_t kReadOnly = 0x01;
        constexpr std::uint32_t kDirectory = 0x10;
        std::uint32_t mode = (external_attributes & kDirectory) != 0 ? 040775 : 0100664;
        if ((external_attributes & kReadOnly) != 0) mode &= ~std::uint32_t{0222};
        return mode;
    }
    const std::uint32_t upper = external_attributes >> 16;
    if (host == ZIP_OPSYS_UNIX) return upper & ~std::uint32_t{07000};
    if (upper == 0) return std::nullopt;
    return upper;
}

Status unpack_plugin_archive(std::string_view archive, const fs::path& staging) {
    std::error_code ec;
    const fs::path root = fs::canonical(staging, ec);
    if (ec) return make_error(Errc::io, "Cannot canonicalize staging dir: " + ec.message());

    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(archive.data(), archive.size(), 0, &error);
    if (!source) {
        std::string text = zip_error_strerror(&error);
        zip_error_fini(&error);
        return make_error(Errc::invalid_argument, "Bad zip: " + text);
    }
    std::unique_ptr<zip_t, ZipDiscard> zip(zip_open_from_source(source, ZIP_RDONLY, &error));
    if (!zip) {
        zip_source_free(source);
        std::string text = zip_error_strerror(&error);
        zip_error_fini(&error);
        return make_error(Errc::invalid_argument, "Bad zip: " + text);
    }
    zip_error_fini(&error);

    const zip_int64_t count = zip_get_num_entries(zip.get(), 0);
    if (count < 0)
        return make_error(Errc::invalid_argument, std::string("Bad zip: ") + zip_strerror(zip.get()));
    if (static_cast<std::uint64_t>(count) > kMaxArchiveEntries)
        return make_error(Errc::refused, "The archive holds more than 10000 entries");

    std::uint64_t budget = kMaxUnpackedBytes;
    for (zip_uint64_t index = 0; index < static_cast<zip_uint64_t>(count); ++index) {
        std::unique_ptr<zip_file_t, ZipClose> file(zip_fopen_index(zip.get(), index, 0));
        if (!file)
            return make_error(Errc::invalid_argument,
                              std::string("Bad zip entry: ") + zip_strerror(zip.get()));
        const char* stored = zip_get_name(zip.get(), index, ZIP_FL_ENC_RAW);
        if (!stored)
            return make_error(Errc::invalid_argument,
                              std::string("Bad zip entry: ") + zip_strerror(zip.get()));
        const std::string name = decode_entry_name(stored);

        zip_uint8_t host = 0;
        zip_uint32_t attributes = 0;
        if (zip_file_get_external_attributes(zip.get(), index, 0, &host, &attributes) != 0)
            return make_error(Errc::invalid_argument,
                              std::string("Bad zip entry: ") + zip_strerror(zip.get()));
        if (const auto mode = entry_mode(host, attributes); mode && (*mode & kLinkBits) == kLinkBits)
            return make_error(Errc::refused, "Archive contains a symbolic link (" + quoted_name(name) +
                                                 ") \u2014 refusing to extract");

        const auto relative = safe_entry_path(name);
        if (!relative) return make_error(Errc::refused, "Unsafe path in archive: " + quoted_name(name));
        if (relative->empty()) continue;
        const fs::path out = root / *relative;
        if (name.ends_with('/') || name.ends_with('\\')) {
            fs::create_directories(out, ec);
            if (ec) return make_error(Errc::io, "Cannot create dir " + out.string() + ": " + ec.message());
            continue;
        }
        if (auto written = write_file(out, root, file.get(), budget); !written) return written;
    }
    return ok_status();
}

}  // namespace quorv::plugin
