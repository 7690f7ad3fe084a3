#include "ssh/keys/key_file_read.hpp"

#include <algorithm>
#include <span>

#include "core/regular_file.hpp"
#include "core/wipe.hpp"

namespace quorv::ssh::keys {

Result<std::string> read_key_file_bytes(const std::filesystem::path& path) {
    auto file = RegularFile::open(path);
    if (!file) return std::move(file).error();
    if (file->size() > kKeyFileLimit) return make_error(std::string(kKeyFileTooLarge));
    // One byte past the bound tells a file that grew after it was opened.
    std::string text(static_cast<std::size_t>(file->size()) + 1, '\0');
    std::size_t done = 0;
    while (true) {
        if (done == text.size()) {
            if (text.size() > kKeyFileLimit) {
                wipe(text);
                return make_error(std::string(kKeyFileTooLarge));
            }
            text.resize(std::min<std::size_t>(text.size() * 2, kKeyFileLimit + 1));
        }
        auto got =
            file->read(std::span(reinterpret_cast<std::uint8_t*>(text.data()) + done, text.size() - done));
        if (!got) {
            wipe(text);
            return std::move(got).error();
        }
        if (*got == 0) break;
        done += *got;
    }
    text.resize(done);
    return text;
}

}  // namespace quorv::ssh::keys
