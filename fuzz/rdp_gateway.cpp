// libFuzzer target: what an RDP gateway sends back, as the connection reads it. The RDCleanPath
// detection and decoder, the kinds and the error's words, the X.224 Connection Confirm decoder and
// the DER reader all take arbitrary bytes. A PDU the detection finds whole is found in its own bytes,
// and a decoded PDU that encodes again decodes to the same PDU.
#include <cstddef>
#include <cstdint>
#include <span>
#include <variant>

#include "rdp/gateway/der.hpp"
#include "rdp/gateway/rdcleanpath.hpp"
#include "rdp/gateway/x224.hpp"

using namespace quorv::rdp::gateway;

namespace {

// Every element of a DER encoding, nested ones included, read with each contents decoder.
void walk(std::span<const std::uint8_t> bytes, int depth) {
    der::Reader reader(bytes);
    while (!reader.empty()) {
        auto element = reader.next();
        if (!element) return;
        (void)der::unsigned_integer(*element);
        (void)der::utf8_string(*element);
        (void)der::general_string(*element);
        (void)der::octet_string(*element);
        if (depth < 8 && (element->tag & 0x20U) != 0) walk(element->contents, depth + 1);
        if (auto inner = der::explicit_inner(*element); inner && depth < 8) walk(inner->contents, depth + 1);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    // A PDU found whole is found again, with the same length, in its own bytes alone.
    const HintAnswer hint = rdcleanpath_hint(bytes);
    if (const auto* matched = std::get_if<HintMatched>(&hint); matched && matched->length <= size) {
        const HintAnswer alone = rdcleanpath_hint(bytes.first(matched->length));
        const auto* again = std::get_if<HintMatched>(&alone);
        if (again == nullptr || again->length != matched->length) __builtin_trap();
    }
    if (const auto pdu = decode_rdcleanpath(bytes)) {
        if (const auto kind = classify_rdcleanpath(*pdu)) {
            if (const auto* error = std::get_if<KindGeneralError>(&*kind))
                (void)describe_rdcleanpath_error(error->error);
        }
        if (pdu->error) (void)describe_rdcleanpath_error(*pdu->error);
        if (const auto encoded = encode_rdcleanpath(*pdu)) {
            const auto again = decode_rdcleanpath(*encoded);
            if (!again || !(*again == *pdu)) __builtin_trap();
        }
    }
    (void)decode_connection_confirm(bytes);
    (void)der::read_header(bytes);
    walk(bytes, 0);
    return 0;
}
