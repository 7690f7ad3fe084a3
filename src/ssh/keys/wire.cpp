/*
 * Reads and writes big-endian, length-prefixed key fields and converts bytes to and from base64
 * through OpenSSL. The reader consumes a view from the front and returns views into the same
 * buffer, which must outlive them; the writer appends to a string of its own.
 */
#include "ssh/keys/wire.hpp"

#include <openssl/evp.h>

namespace quorv::ssh::keys {

std::optional<std::uint32_t> WireReader::u32() {
    if (data_.size() < 4) return std::nullopt;
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = (v << 8) | static_cast<unsigned char>(data_[static_cast<std::size_t>(i)]);
    data_.remove_prefix(4);
    return v;
}

std::optional<std::uint8_t> WireReader::byte() {
    if (data_.empty()) return std::nullopt;
    auto v = static_cast<std::uint8_t>(data_.front());
    data_.remove_prefix(1);
    return v;
}

// When the length exceeds what is left, its four bytes are already consumed, so a failed read
// cannot be retried on the same reader.
std::optional<std::string_view> WireReader::string() {
    auto n = u32();
    if (!n || data_.size() < *n) return std::nullopt;
    std::string_view s = data_.substr(0, *n);
    data_.remove_prefix(*n);
    return s;
}

void WireWriter::u32(std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out_.push_back(static_cast<char>((v >> shift) & 0xff));
}

void WireWriter::string(std::string_view bytes) {
    u32(static_cast<std::uint32_t>(bytes.size()));
    out_.append(bytes);
}

// The bytes 00 80 are written as length 2 and 00 80, since a bare 80 would read as negative. Zero
// becomes an empty string.
void WireWriter::mpint(std::string_view magnitude) {
    while (!magnitude.empty() && magnitude.front() == '\0') magnitude.remove_prefix(1);
    if (!magnitude.empty() && (static_cast<unsigned char>(magnitude.front()) & 0x80)) {
        u32(static_cast<std::uint32_t>(magnitude.size() + 1));
        out_.push_back('\0');
        out_.append(magnitude);
    } else {
        string(magnitude);
    }
}

std::string base64_encode(std::string_view bytes) {
    // EVP_EncodeBlock also writes a terminating null: 4 input bytes need 9 here, and the resize
    // leaves 8.
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int n =
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                        reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    out.resize(static_cast<std::size_t>(n));
    return out;
}

std::optional<std::string> base64_decode(std::string_view in) {
    if (in.size() % 4 != 0) return std::nullopt;
    // Checked beforehand because EVP_DecodeBlock itself tolerates surrounding white space.
    for (std::size_t i = 0; i < in.size(); ++i) {
        const char c = in[i];
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                        c == '+' || c == '/' || (c == '=' && i + 2 >= in.size());
        if (!ok) return std::nullopt;
    }
    std::string out(in.size() / 4 * 3, '\0');
    const int n =
        EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                        reinterpret_cast<const unsigned char*>(in.data()), static_cast<int>(in.size()));
    if (n < 0) return std::nullopt;
    std::size_t size = static_cast<std::size_t>(n);
    // EVP_DecodeBlock counts padding as data: "QQ==" returns 3, and the two decrements leave 1.
    if (in.size() >= 1 && in.back() == '=') --size;
    if (in.size() >= 2 && in[in.size() - 2] == '=') --size;
    out.resize(size);
    return out;
}

}  // namespace quorv::ssh::keys
