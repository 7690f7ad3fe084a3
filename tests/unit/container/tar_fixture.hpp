// Test support: tar archives made in memory by libarchive's writer, as an engine's archive answer
// would hold them (files, folders, symbolic links, other kinds).
#pragma once

#include <string>
#include <vector>

namespace quorv::container::testing {

struct TarEntry {
    enum class Kind { file, folder, link, fifo };
    Kind kind = Kind::file;
    std::string path;
    std::string content;  // a file's bytes, or a link's target
};

std::string make_tar(const std::vector<TarEntry>& entries);

}  // namespace quorv::container::testing
