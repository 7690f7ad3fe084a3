// libFuzzer target: the explorer's readers of a folder listing over arbitrary output (the first
// byte picks the listed folder): the whole output with its form line, and the `find` and `ls`
// forms alone, and the reader of a listing in pieces (cut every few bytes). Every entry they give has a name
// of its own in the folder (not ".", ".." or empty, no "/"), a path that is the folder's base followed by the
// name, and the listing is in the explorer's order (folders first, then by lower-case names).
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "sftp/listing.hpp"
#include "sftp/listing_pieces.hpp"

using namespace quorv::sftp;

namespace {

constexpr std::array<std::string_view, 4> kFolders = {"/tmp/quorv-listing", "/", "", "relative/dir/"};

void check(const std::vector<FileEntry>& entries, std::string_view folder) {
    const std::string base = listing_base(folder);
    for (const FileEntry& e : entries) {
        const std::string_view name(reinterpret_cast<const char*>(e.nameBytes.data()), e.nameBytes.size());
        if (name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos)
            __builtin_trap();
        const std::string_view path(reinterpret_cast<const char*>(e.pathBytes.data()), e.pathBytes.size());
        if (path != base + std::string(name)) __builtin_trap();
    }
    std::vector<FileEntry> sorted = entries;
    sort_listing(sorted);
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (sorted[i].nameBytes != entries[i].nameBytes) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string_view folder = kFolders[data[0] % kFolders.size()];
    const std::string_view output(reinterpret_cast<const char*>(data + 1), size - 1);
    if (const auto listed = parse_listing_output(output, folder); listed.ok()) check(*listed, folder);
    check(parse_find_listing(output, folder), folder);
    check(parse_ls_listing(output, folder), folder);
    ListingReader reader(folder);
    std::vector<FileEntry> pieced;
    const std::size_t cut = 1 + data[0] % 7;
    bool read = true;
    for (std::size_t at = 0; read && at < output.size(); at += cut)
        read = reader.feed(output.substr(at, cut), pieced).ok();
    if (read && reader.finish(pieced).ok()) {
        sort_listing(pieced);
        check(pieced, folder);
    }
    return 0;
}
