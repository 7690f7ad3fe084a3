/*
 * Translates between the bytes of a FileGroupDescriptorW list and FileDescriptor records, and
 * between UTF-8 and UTF-16LE. Encoding and decoding share one fixed layout, so an offset changed
 * in one must change in the other. Decoding checks the framing and the text, not whether a name is
 * acceptable as a path; that is left to received_path, which must run on each decoded descriptor
 * before anything is written to disk.
 */
#include "rdp/clipboard_files.hpp"

#include <cstring>

#include "text/utf16.hpp"
#include "text/utf8.hpp"

namespace quorv::rdp {

namespace {

constexpr std::uint32_t kFdAttributes = 0x00000004;  // FD_ATTRIBUTES
constexpr std::uint32_t kFdFileSize = 0x00000040;    // FD_FILESIZE
constexpr std::uint32_t kFdWriteTime = 0x00000020;   // FD_WRITESTIME
constexpr std::uint32_t kFdShowProgressUi = 0x00004000;
constexpr std::uint32_t kFdUnicode = 0x80000000;
// Length of cFileName in UTF-16 units, terminator included: 72 bytes of fixed fields plus 260 * 2
// bytes of name make the 592 of kFileDescriptorSize.
constexpr std::size_t kNameChars = 260;
constexpr std::uint64_t kUnixEpochAsFiletime = 116444736000000000ULL;

// Writes the low byte first, whatever the host's byte order: 13 becomes 0D 00 00 00. The vector
// must already reach at + 4, as nothing here grows it.
void put32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
void put64(std::vector<std::uint8_t>& out, std::size_t at, std::uint64_t v) {
    put32(out, at, static_cast<std::uint32_t>(v));
    put32(out, at + 4, static_cast<std::uint32_t>(v >> 32));
}
// Starts at the highest byte and shifts it up, so the byte at `at` ends lowest. There is no bounds
// check; callers make sure that four bytes are there.
std::uint32_t get32(std::span<const std::uint8_t> in, std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | in[at + i];
    return v;
}
std::uint64_t get64(std::span<const std::uint8_t> in, std::size_t at) {
    return get32(in, at) | (static_cast<std::uint64_t>(get32(in, at + 4)) << 32);
}

}  // namespace

bool valid_utf8(std::string_view text) {
    return text::is_valid_utf8(text);
}

// Each unit goes out low byte first, and no terminator is added: "A" gives 41 00. A caller that
// needs a closing NUL appends two zero bytes itself.
std::vector<std::uint8_t> utf16le_from_utf8(std::string_view text) {
    std::vector<std::uint8_t> out;
    for (char16_t u : text::utf8_to_utf16(text)) {
        out.push_back(static_cast<std::uint8_t>(u & 0xFF));
        out.push_back(static_cast<std::uint8_t>(u >> 8));
    }
    return out;
}

Result<std::string> utf8_from_utf16le(std::span<const std::uint8_t> data) {
    std::string out;
    // The division drops an odd last byte.
    const std::size_t units = data.size() / 2;
    for (std::size_t i = 0; i < units; ++i) {
        char32_t u = text::utf16le_unit(data, i);
        // Fixed-size name fields are padded after their terminator, so whatever follows the first
        // NUL is not looked at, not even for broken surrogates.
        if (u == 0) break;
        if (text::is_high_surrogate(u)) {
            if (i + 1 >= units) return make_error(Errc::invalid_argument, "a surrogate pair is cut off");
            const char32_t low = text::utf16le_unit(data, i + 1);
            if (!text::is_low_surrogate(low))
                return make_error(Errc::invalid_argument, "a high surrogate is not followed by a low one");
            // Two units form one code point, for example D83D and DE00 give U+1F600; the extra
            // increment keeps the loop from meeting the low half again as a lone surrogate.
            u = text::combine_surrogates(u, low);
            ++i;
        } else if (text::is_low_surrogate(u)) {
            return make_error(Errc::invalid_argument, "a low surrogate stands alone");
        }
        text::append_utf8(out, u);
    }
    return out;
}

Result<std::vector<std::uint8_t>> encode_file_group(const std::vector<FileDescriptor>& files) {
    // The zero fill matters: fields skipped below, and the units after each name, keep these
    // zeros, which also terminate the name.
    std::vector<std::uint8_t> out(4 + files.size() * kFileDescriptorSize, 0);
    put32(out, 0, static_cast<std::uint32_t>(files.size()));
    std::size_t at = 4;
    for (const FileDescriptor& f : files) {
        std::string full =
            f.relative_folder && !f.relative_folder->empty() ? *f.relative_folder + "\\" + f.name : f.name;
        const std::u16string name = text::utf8_to_utf16(full);
        // Counts UTF-16 units of folder and name together. 259 units still fit with a terminator;
        // 260 would fill the field and leave none, so the whole list is refused.
        if (name.size() >= kNameChars)
            return make_error(Errc::invalid_argument, "the file name \"" + full + "\" is too long to offer");
        // A flag is set just for the values that are present. An absent value is still written as
        // zero, and the clear flag tells the reader to ignore it.
        std::uint32_t flags = kFdUnicode | kFdShowProgressUi;
        if (f.attributes) flags |= kFdAttributes;
        if (f.last_write_time) flags |= kFdWriteTime;
        if (f.size) flags |= kFdFileSize;
        put32(out, at, flags);
        // clsid (16), sizel (8), pointl (8) stay zero.
        put32(out, at + 36, f.attributes.value_or(0));
        // creation (8) and last access (8) times stay zero.
        put64(out, at + 56, f.last_write_time.value_or(0));
        const std::uint64_t size = f.size.value_or(0);
        // The size is stored high half first, unlike the write time above, so put64 would swap the
        // halves. 5 GiB (0x140000000) is written as 1, then 0x40000000.
        put32(out, at + 64, static_cast<std::uint32_t>(size >> 32));
        put32(out, at + 68, static_cast<std::uint32_t>(size));
        for (std::size_t i = 0; i < name.size(); ++i) {
            out[at + 72 + 2 * i] = static_cast<std::uint8_t>(name[i] & 0xFF);
            out[at + 72 + 2 * i + 1] = static_cast<std::uint8_t>(name[i] >> 8);
        }
        at += kFileDescriptorSize;
    }
    return out;
}

Result<std::vector<FileDescriptor>> decode_file_group(std::span<const std::uint8_t> data) {
    if (data.size() < 4) return make_error(Errc::invalid_argument, "the file list is shorter than its count");
    const std::uint32_t count = get32(data, 0);
    // Dividing the bytes at hand, instead of multiplying the announced count, cannot overflow and
    // bounds the reserve below by the real input. With 1188 bytes, (1188 - 4) / 592 = 2, so a
    // count of 3 fails. Surplus bytes after the last entry are accepted.
    if ((data.size() - 4) / kFileDescriptorSize < count)
        return make_error(Errc::invalid_argument, "the file list holds fewer entries than it announces");
    std::vector<FileDescriptor> files;
    files.reserve(count);
    for (std::uint32_t n = 0; n < count; ++n) {
        const std::size_t at = 4 + static_cast<std::size_t>(n) * kFileDescriptorSize;
        const std::uint32_t flags = get32(data, at);
        auto full = utf8_from_utf16le(data.subspan(at + 72, kNameChars * 2));
        if (!full) return make_error(Errc::invalid_argument, "a file name in the list is not readable text");
        FileDescriptor f;
        // "a\b\c.txt" gives the folder "a\b" and the name "c.txt"; without a backslash the folder
        // stays absent.
        if (const auto cut = full->rfind('\\'); cut != std::string::npos) {
            f.relative_folder = full->substr(0, cut);
            f.name = full->substr(cut + 1);
        } else {
            f.name = *full;
        }
        if (flags & kFdAttributes) f.attributes = get32(data, at + 36);
        if (flags & kFdWriteTime) f.last_write_time = get64(data, at + 56);
        if (flags & kFdFileSize)
            f.size = (static_cast<std::uint64_t>(get32(data, at + 64)) << 32) | get32(data, at + 68);
        files.push_back(std::move(f));
    }
    return files;
}

// Builds the path one part at a time, so that each folder part passes check_part before it is
// appended. It works on the text alone and does not touch the disk.
Result<std::filesystem::path> received_path(const std::filesystem::path& root, const FileDescriptor& file) {
    auto refuse = [&](std::string_view why) {
        const std::string shown = file.relative_folder ? *file.relative_folder + "\\" + file.name : file.name;
        return make_error(Errc::refused, "the received name \"" + shown + "\" " + std::string(why));
    };
    auto check_part = [&](std::string_view part) -> std::optional<Error> {
        if (part == "." || part == "..") return refuse("leads outside the clipboard folder");
        if (part.find('/') != std::string_view::npos || part.find('\0') != std::string_view::npos)
            return refuse("holds a character a file name cannot have");
        // Tests the second character, so "C:" and "C:x" are both refused, and so is any other part
        // with a colon there.
        if (part.size() >= 2 && part[1] == ':') return refuse("names a drive");
        return std::nullopt;
    };
    std::filesystem::path path = root;
    if (file.relative_folder) {
        const std::string& folder = *file.relative_folder;
        if (!folder.empty() && (folder.front() == '\\' || folder.front() == '/'))
            return refuse("starts at a root");
        std::size_t start = 0;
        // For "a\b" the parts are "a" (start 0) and "b" (start 2); start then becomes 4, past the
        // size of 3, and the loop ends. Empty parts, as from a doubled or trailing backslash, are
        // skipped.
        while (start <= folder.size()) {
            std::size_t end = folder.find('\\', start);
            if (end == std::string::npos) end = folder.size();
            const std::string_view part(folder.data() + start, end - start);
            if (!part.empty()) {
                if (auto e = check_part(part)) return *e;
                path /= std::string(part);
            }
            start = end + 1;
        }
    }
    if (file.name.empty()) return refuse("is empty");
    // check_part does not look for backslashes, since the folder loop has already split on them;
    // the name needs this test of its own.
    if (file.name.find('\\') != std::string::npos) return refuse("holds a folder separator");
    if (auto e = check_part(file.name)) return *e;
    return path / file.name;
}

// One second and 500 ns give 10000000 + 5 ticks on top of the 1970 value; a remainder below 100 ns
// is cut off.
std::uint64_t filetime_from_unix(std::int64_t seconds, std::uint32_t nanoseconds) {
    if (seconds < 0) return kUnixEpochAsFiletime;
    return static_cast<std::uint64_t>(seconds) * 10'000'000ULL + nanoseconds / 100 + kUnixEpochAsFiletime;
}

}  // namespace quorv::rdp
