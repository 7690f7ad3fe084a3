// The transfers' Base64 paths without a peer, for instruction counts under callgrind (repeatable
// on a busy machine, where wall-clock throughput is not):
//   valgrind --tool=callgrind --toggle-collect='*run_decode*' sftp_bench_codec decode 32
//   valgrind --tool=callgrind --toggle-collect='*run_encode*' sftp_bench_codec encode 32
// decode feeds `base64` output (76-character lines) to the download decoder in channel-sized
// pieces and hands each full write block away, as a download does; encode turns upload-sized
// slices into the lines an upload sends. Prints a checksum so that nothing is optimised away.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "crypto/encoding.hpp"
#include "sftp/download_decoder.hpp"
#include "sftp/upload_line.hpp"
#include "sftp/verified_write.hpp"

namespace {

constexpr std::size_t kChannelPiece = 32 * 1024;
constexpr std::size_t kWriteBlock = 1024 * 1024;
constexpr std::size_t kBlockRoom = kWriteBlock + 256 * 1024;

std::vector<std::uint8_t> random_bytes(std::size_t n) {
    std::vector<std::uint8_t> out(n);
    std::uint64_t x = 0x9e3779b97f4a7c15ull;
    for (auto& b : out) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        b = static_cast<std::uint8_t>(x >> 24);
    }
    return out;
}

// What `base64` prints for the bytes: lines of 76 characters.
std::string wrapped_base64(std::span<const std::uint8_t> bytes) {
    const std::string flat = quorv::crypto::base64_encode(bytes);
    std::string text;
    text.reserve(flat.size() + flat.size() / 76 + 1);
    for (std::size_t i = 0; i < flat.size(); i += 76) {
        text.append(flat, i, 76);
        text.push_back('\n');
    }
    return text;
}

std::uint64_t sum_of(std::string_view bytes) {
    std::uint64_t s = 0;
    for (std::size_t i = 0; i < bytes.size(); i += 4093) s = s * 31 + static_cast<unsigned char>(bytes[i]);
    return s + bytes.size();
}

[[gnu::noinline]] std::uint64_t run_decode(std::string_view text) {
    quorv::sftp::DownloadDecoder decoder;
    std::string block;
    block.reserve(kBlockRoom);
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i < text.size(); i += kChannelPiece) {
        if (auto st = decoder.feed(text.substr(i, kChannelPiece), block); !st) {
            std::fprintf(stderr, "%s\n", st.message().c_str());
            std::exit(1);
        }
        if (block.size() >= kWriteBlock) {
            sum += sum_of(std::exchange(block, {}));
            block.reserve(kBlockRoom);
        }
    }
    if (auto st = decoder.finish(block); !st) std::exit(1);
    return sum + sum_of(block);
}

[[gnu::noinline]] std::uint64_t run_encode(const std::string& block) {
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i < block.size(); i += quorv::sftp::kUploadChunkBytes) {
        std::string piece = block.substr(i, quorv::sftp::kUploadChunkBytes);
        const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(piece.data()), piece.size());
        std::string line = quorv::sftp::upload_line(bytes);
        sum += sum_of(line);
    }
    return sum;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string_view mode = argc > 1 ? argv[1] : "decode";
    const std::size_t mib = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 32;
    const auto bytes = random_bytes(mib * 1024 * 1024);
    std::uint64_t sum = 0;
    if (mode == "decode") {
        sum = run_decode(wrapped_base64(bytes));
    } else if (mode == "encode") {
        sum = run_encode(std::string(bytes.begin(), bytes.end()));
    } else {
        std::fprintf(stderr, "usage: sftp_bench_codec decode|encode [MiB]\n");
        return 2;
    }
    std::printf("%s %zu MiB: checksum %llu\n", std::string(mode).c_str(), mib,
                static_cast<unsigned long long>(sum));
    return 0;
}
