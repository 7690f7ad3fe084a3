/*
 * Decodes and encodes DER as tag, length and contents. Reader walks a span element by element with
 * read_header, and the contents decoders then check the tag and value of an element. Writer
 * appends tags and contents and inserts the length of a nested value when it closes, holding back
 * size errors until finish(). An Element is a view into the bytes being read, so those bytes must
 * outlive it.
 */
#include "rdp/gateway/der.hpp"

#include <limits>

#include "text/utf8.hpp"

namespace quorv::rdp::gateway::der {

namespace {

// The largest length that fits in four length bytes, which is also the most read_header accepts.
constexpr std::size_t kMaxLength = std::numeric_limits<std::uint32_t>::max();

Error der_error(std::string text) {
    return make_error(Errc::invalid_argument, std::move(text));
}

// A length below 128 is a single byte. A longer one is a count byte with the top bit set, then the
// length with its high byte first: 300 is 0x12C, collected as 2C 01 and written as 82 01 2C.
void put_length(std::vector<std::uint8_t>& out, std::size_t length) {
    if (length < 0x80) {
        out.push_back(static_cast<std::uint8_t>(length));
        return;
    }
    std::uint8_t bytes[8];
    int count = 0;
    for (std::size_t rest = length; rest != 0; rest >>= 8)
        bytes[count++] = static_cast<std::uint8_t>(rest & 0xFF);
    out.push_back(static_cast<std::uint8_t>(0x80 | count));
    while (count > 0) out.push_back(bytes[--count]);
}

}  // namespace

Result<std::optional<Header>> read_header(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < 2) return std::optional<Header>{};
    Header header;
    header.tag = bytes[0];
    // Five set low bits announce a tag number that continues in further bytes.
    if ((header.tag & 0x1F) == 0x1F) return der_error("DER tags above 30 are not supported");
    const std::uint8_t first = bytes[1];
    if (first < 0x80) {
        header.header_size = 2;
        header.content_size = first;
        return std::optional<Header>{header};
    }
    const std::size_t count = first & 0x7F;
    if (count == 0) return der_error("DER does not allow indefinite lengths");
    if (count > 4) return der_error("DER length too large");
    if (bytes.size() < 2 + count) return std::optional<Header>{};
    std::size_t length = 0;
    for (std::size_t i = 0; i < count; ++i) length = (length << 8) | bytes[2 + i];
    // DER allows one encoding per length. 82 00 FF is refused for its leading zero and 81 7F
    // because 127 fits the one-byte form, while 81 80 passes.
    if (bytes[2] == 0 || length < 0x80) return der_error("DER length not in its shortest form");
    header.header_size = 2 + count;
    header.content_size = length;
    return std::optional<Header>{header};
}

std::optional<std::uint8_t> Reader::peek_tag() const {
    if (rest_.empty()) return std::nullopt;
    return rest_[0];
}

Result<Element> Reader::next() {
    auto header = read_header(rest_);
    if (!header) return header.error();
    // A header is returned only when all its bytes are present, so the subtraction cannot wrap.
    // Comparing with what remains also avoids adding two sizes that could overflow. On failure the
    // reader stays where it was.
    if (!header->has_value() || rest_.size() - (*header)->header_size < (*header)->content_size)
        return der_error("DER value cut short");
    const Header& h = **header;
    Element element{h.tag, rest_.subspan(h.header_size, h.content_size), h.header_size + h.content_size};
    rest_ = rest_.subspan(element.size);
    return element;
}

Result<std::optional<Element>> Reader::next_if(std::uint8_t tag) {
    // At the end of the input peek_tag is empty and compares unequal to any tag, so a missing
    // optional element at the end is not an error.
    if (peek_tag() != tag) return std::optional<Element>{};
    auto element = next();
    if (!element) return element.error();
    return std::optional<Element>{*element};
}

Result<std::uint64_t> unsigned_integer(const Element& element) {
    if (element.tag != kInteger) return der_error("expected a DER INTEGER");
    const auto c = element.contents;
    if (c.empty()) return der_error("empty DER INTEGER");
    // A first byte that only repeats the sign is refused: 00 7F must be written as 7F, but 00 80
    // needs its zero to stay positive.
    if (c.size() > 1 && ((c[0] == 0x00 && c[1] < 0x80) || (c[0] == 0xFF && c[1] >= 0x80)))
        return der_error("DER INTEGER not in its shortest form");
    if (c[0] >= 0x80) return der_error("negative DER INTEGER where a count was expected");
    // The sign byte does not count towards the eight value bytes, so 00 followed by eight FF bytes
    // still gives 2^64 - 1. For a lone 00 the loop does not run and the value is 0.
    std::size_t start = c[0] == 0 ? 1 : 0;
    if (c.size() - start > 8) return der_error("DER INTEGER too large");
    std::uint64_t value = 0;
    for (std::size_t i = start; i < c.size(); ++i) value = (value << 8) | c[i];
    return value;
}

Result<std::string> utf8_string(const Element& element) {
    if (element.tag != kUtf8String) return der_error("expected a DER UTF8String");
    const auto c = element.contents;
    if (!text::is_valid_utf8(c)) return der_error("DER UTF8String is not valid UTF-8");
    return std::string(c.begin(), c.end());
}

Result<std::string> general_string(const Element& element) {
    if (element.tag != kGeneralString) return der_error("expected a DER GeneralString");
    for (auto b : element.contents)
        if (b >= 0x80) return der_error("DER GeneralString is not ASCII");
    return std::string(element.contents.begin(), element.contents.end());
}

Result<std::vector<std::uint8_t>> octet_string(const Element& element) {
    if (element.tag != kOctetString) return der_error("expected a DER OCTET STRING");
    return std::vector<std::uint8_t>(element.contents.begin(), element.contents.end());
}

Result<Element> explicit_inner(const Element& element) {
    // The outer tag is not checked here; the caller must already have matched it, for instance
    // with next_if.
    Reader reader(element.contents);
    auto inner = reader.next();
    if (!inner) return inner.error();
    if (!reader.empty()) return der_error("DER explicit tag holds more than one value");
    return inner;
}

void Writer::begin(std::uint8_t tag) {
    out_.push_back(tag);
    // Remembers the position right after the tag, where end() will insert the length.
    open_.push_back(out_.size());
}

void Writer::end() {
    if (open_.empty()) return;
    const std::size_t start = open_.back();
    open_.pop_back();
    // The length is known only now, so it is inserted in front of the contents, which shift back.
    // Values close innermost first, so the offsets of those still open lie earlier and remain
    // valid.
    const std::size_t length = out_.size() - start;
    if (length > kMaxLength) too_long_ = true;
    std::vector<std::uint8_t> prefix;
    put_length(prefix, length);
    out_.insert(out_.begin() + static_cast<std::ptrdiff_t>(start), prefix.begin(), prefix.end());
}

void Writer::primitive(std::uint8_t tag, std::span<const std::uint8_t> contents) {
    if (contents.size() > kMaxLength) {
        // Nothing is appended; the flag makes finish() fail, so the gap never reaches a caller.
        too_long_ = true;
        return;
    }
    out_.push_back(tag);
    put_length(out_, contents.size());
    out_.insert(out_.end(), contents.begin(), contents.end());
}

void Writer::unsigned_integer(std::uint64_t value) {
    // Room for eight value bytes and one sign byte. The do-while gives 0 its one required byte.
    // For 128 the loop stores 80, the sign byte 00 is added, and the reversed contents are 00 80.
    std::uint8_t bytes[9];
    int count = 0;
    do {
        bytes[count++] = static_cast<std::uint8_t>(value & 0xFF);
        value >>= 8;
    } while (value != 0);
    if (bytes[count - 1] >= 0x80) bytes[count++] = 0;
    std::vector<std::uint8_t> contents;
    while (count > 0) contents.push_back(bytes[--count]);
    primitive(kInteger, contents);
}

void Writer::utf8_string(std::string_view text) {
    primitive(kUtf8String, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

void Writer::general_string(std::string_view text) {
    primitive(kGeneralString, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

void Writer::octet_string(std::span<const std::uint8_t> bytes) {
    primitive(kOctetString, bytes);
}

Result<std::vector<std::uint8_t>> Writer::finish() {
    if (!open_.empty()) return der_error("DER value left open");
    if (too_long_) return der_error("DER value longer than 2^32 - 1 bytes");
    // Moves the buffer out, so a Writer is good for one encoding.
    return std::move(out_);
}

}  // namespace quorv::rdp::gateway::der
