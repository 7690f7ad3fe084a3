// libFuzzer target: the SQL Server client's token reader over an arbitrary reply. The first byte
// picks whether rows become cells and the size of the packets the reply arrives in (8 to 1024
// bytes); the rest is the reply. Read as the reply stream reads it (a token that ends past the
// bytes so far is read again once the next packet has come), it gives the same tokens, ending at
// the same places, as read whole; every token moves on; a converted row has one cell per column of
// the last column metadata.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <variant>
#include <vector>

#include "db/mssql/tokens.hpp"

using namespace quorv::db::mssql;

namespace {

struct Outcome {
    std::vector<std::size_t> ends;  // where each token ended
    bool failed = false;
};

// Reads tokens from `data` as it grows by `packet` bytes at a time (all at once for 0).
Outcome read_all(std::span<const std::byte> data, std::size_t packet, bool convert) {
    Outcome out;
    TokenReader reader;
    std::size_t pos = 0;
    std::size_t have = packet == 0 ? data.size() : std::min(packet, data.size());
    while (pos < data.size()) {
        ByteReader r(data.first(have), pos);
        auto token = reader.next(r, convert);
        if (!token) {
            out.failed = true;
            return out;
        }
        if (!token->has_value()) {
            if (have == data.size()) return out;  // ends inside a token
            have = std::min(data.size(), have + packet);
            continue;
        }
        if (r.pos() <= pos || r.pos() > have) __builtin_trap();
        if (const auto* row = std::get_if<RowToken>(&**token)) {
            if (convert != row->cells.has_value()) __builtin_trap();
            if (convert && row->cells->size() != reader.columns().size()) __builtin_trap();
        }
        pos = r.pos();
        out.ends.push_back(pos);
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const bool convert = (data[0] & 1U) != 0;
    const std::size_t packet = 8 * (1 + (data[0] >> 1U));  // 8 to 1024 bytes
    const std::span<const std::byte> reply(reinterpret_cast<const std::byte*>(data + 1), size - 1);
    const Outcome whole = read_all(reply, 0, convert);
    const Outcome packets = read_all(reply, packet, convert);
    if (whole.ends != packets.ends || whole.failed != packets.failed) __builtin_trap();
    return 0;
}
