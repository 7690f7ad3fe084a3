// A small DER reader and writer: definite lengths, tags of one byte (universal and context
// classes, low tag numbers), INTEGER, OCTET STRING, UTF8String, GeneralString, SEQUENCE and
// explicit context tags. Enough for the gateway's PDU and the KDC proxy message; nothing else.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace quorv::rdp::gateway::der {

inline constexpr std::uint8_t kInteger = 0x02;
inline constexpr std::uint8_t kOctetString = 0x04;
inline constexpr std::uint8_t kUtf8String = 0x0C;
inline constexpr std::uint8_t kGeneralString = 0x1B;
inline constexpr std::uint8_t kSequence = 0x30;
// The constructed context-specific tag [n].
constexpr std::uint8_t context(unsigned n) {
    return static_cast<std::uint8_t>(0xA0U | n);
}

// One element: its tag, the bytes of its contents, and the whole element's size.
struct Element {
    std::uint8_t tag = 0;
    std::span<const std::uint8_t> contents;
    std::size_t size = 0;  // header and contents
};

// The header of the element at the start of `bytes`: none when more bytes are needed to know it.
struct Header {
    std::uint8_t tag = 0;
    std::size_t header_size = 0;
    std::size_t content_size = 0;
};
// Fails on a multi-byte tag, an indefinite or non-minimal length, or a length beyond 2^32.
Result<std::optional<Header>> read_header(std::span<const std::uint8_t> bytes);

// Reads the elements of a run of bytes (the contents of a SEQUENCE, or a whole encoding).
class Reader {
  public:
    explicit Reader(std::span<const std::uint8_t> bytes) : rest_(bytes) {}

    bool empty() const { return rest_.empty(); }
    std::optional<std::uint8_t> peek_tag() const;
    // The next element, which must be complete.
    Result<Element> next();
    // The next element when it carries `tag`; none (and nothing consumed) otherwise.
    Result<std::optional<Element>> next_if(std::uint8_t tag);

  private:
    std::span<const std::uint8_t> rest_;
};

// Contents decoders; each fails with a sentence naming what was wrong.
Result<std::uint64_t> unsigned_integer(const Element& element);  // non-negative, fits 64 bits
Result<std::string> utf8_string(const Element& element);         // UTF8String, valid UTF-8
Result<std::string> general_string(const Element& element);      // GeneralString, ASCII
Result<std::vector<std::uint8_t>> octet_string(const Element& element);
// The single element inside an explicit tag [n].
Result<Element> explicit_inner(const Element& element);

// Builds one encoding. Nested values: begin(tag) ... end().
class Writer {
  public:
    void begin(std::uint8_t tag);
    void end();
    void unsigned_integer(std::uint64_t value);
    void utf8_string(std::string_view text);
    void general_string(std::string_view text);
    void octet_string(std::span<const std::uint8_t> bytes);
    // Fails when a nested value is still open or a length passes 2^32 - 1.
    Result<std::vector<std::uint8_t>> finish();

  private:
    void primitive(std::uint8_t tag, std::span<const std::uint8_t> contents);
    std::vector<std::uint8_t> out_;
    std::vector<std::size_t> open_;  // start offsets of the open values' contents
    bool too_long_ = false;
};

}  // namespace quorv::rdp::gateway::der
