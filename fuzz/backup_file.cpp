// libFuzzer target: a backup file over arbitrary bytes: its header, its sealed body (opened under a
// fixed password with a cheap key derivation, as the seeds were sealed) and the strict reader of
// the document inside. A file whose header is refused is refused with the same sentence when
// opened; a document the reader accepts is written back to text that reads as the same bundle.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "backup/bundle.hpp"
#include "backup/bundle_file.hpp"

using namespace quorv;
using namespace quorv::backup;

namespace {
constexpr crypto::Argon2idParams kCheap{64, 1, 1, 32};
constexpr std::string_view kPassword = "fuzz-backup-password";
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> file(data, size);
    const Status header = check_backup_header(file.first(std::min(size, kBackupHeaderSize)));
    const auto opened = decrypt_backup_bundle(file, kPassword, kCheap);
    if (!header.ok() && (opened.ok() || opened.message() != header.message())) __builtin_trap();
    if (opened.ok()) {
        const auto again = parse_bundle(bundle_json(*opened));
        if (!again.ok() || *again != *opened) __builtin_trap();
    }
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (const auto bundle = parse_bundle(text); bundle.ok()) {
        const auto again = parse_bundle(bundle_json(*bundle));
        if (!again.ok() || *again != *bundle) __builtin_trap();
    }
    return 0;
}
