// libFuzzer target: the tar archive an engine answers for a file inside a container, through the
// archive reader. Whatever the bytes, the reader gives a file of at most 16 MiB, a link with a
// target, nothing, or an error with a sentence; it never crashes or reads past the buffer.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <variant>

#include "container/archive_read.hpp"

using namespace quorv::container;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const auto read = read_archive_file(bytes);
    if (!read.ok()) {
        if (read.error().message.empty()) __builtin_trap();
        return 0;
    }
    if (const auto* file = std::get_if<ArchiveFile>(&*read); file && file->content.size() > kArchiveFileLimit)
        __builtin_trap();
    if (const auto* link = std::get_if<ArchiveLink>(&*read); link && link->target.empty()) __builtin_trap();
    return 0;
}
