// libFuzzer target: the plug-in archive unpacker over arbitrary bytes, into a folder of its own
// that is emptied after each input. Whatever the input, everything written stays inside the
// folder and is a plain file or folder; the bytes read as an entry name give a relative path
// without "..".
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "plugin/unpack.hpp"

using namespace quorv;
namespace fs = std::filesystem;

namespace {

// A folder of this process's own, removed when the process ends.
struct Box {
    fs::path path;
    Box() {
        std::string pattern = (fs::temp_directory_path() / "quorv-fuzz-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) __builtin_trap();
        path = pattern;
    }
    Box(const Box&) = delete;
    Box& operator=(const Box&) = delete;
    ~Box() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

const fs::path& box() {
    static const Box made;
    return made.path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);

    if (const auto path = plugin::safe_entry_path(plugin::decode_entry_name(bytes))) {
        if (path->is_absolute()) __builtin_trap();
        for (const auto& part : *path)
            if (part == ".." || part == "." || part.empty()) __builtin_trap();
    }

    const fs::path staging = box() / "stage";
    std::error_code ec;
    fs::create_directories(staging, ec);
    (void)plugin::unpack_plugin_archive(bytes, staging);
    for (const auto& e : fs::directory_iterator(box())) {
        if (e.path() != staging) __builtin_trap();
    }
    for (const auto& e : fs::recursive_directory_iterator(staging)) {
        if (e.is_symlink() || !(e.is_regular_file() || e.is_directory())) __builtin_trap();
    }
    fs::remove_all(staging, ec);
    return 0;
}
