#include "container/archive_read.hpp"

#include <archive.h>
#include <archive_entry.h>

#include <memory>

namespace quorv::container {

namespace {

struct ArchiveCloser {
    void operator()(struct archive* a) const noexcept { archive_read_free(a); }
};
using ArchivePtr = std::unique_ptr<struct archive, ArchiveCloser>;

Error reader_error(struct archive* a, std::string_view fallback) {
    const char* text = archive_error_string(a);
    return make_error(Errc::io, text != nullptr && *text != '\0' ? std::string(text) : std::string(fallback));
}

// Up to kArchiveFileLimit bytes of the current entry's data.
Result<std::string> read_content(struct archive* a) {
    std::string content;
    char buffer[64 * 1024];
    while (content.size() < kArchiveFileLimit) {
        const std::size_t want = std::min(sizeof buffer, kArchiveFileLimit - content.size());
        const la_ssize_t got = archive_read_data(a, buffer, want);
        if (got < 0) return reader_error(a, "The file in the archive could not be read.");
        if (got == 0) break;
        content.append(buffer, static_cast<std::size_t>(got));
    }
    return content;
}

}  // namespace

Result<ArchiveEntry> read_archive_file(std::string_view archive) {
    ArchivePtr reader(archive_read_new());
    if (!reader) return make_error(Errc::io, "The archive reader could not be made.");
    archive_read_support_format_tar(reader.get());
    if (archive_read_open_memory(reader.get(), archive.data(), archive.size()) != ARCHIVE_OK)
        return reader_error(reader.get(), "The archive could not be read.");
    for (;;) {
        struct archive_entry* entry = nullptr;
        const int status = archive_read_next_header(reader.get(), &entry);
        if (status == ARCHIVE_EOF) return ArchiveNothing{};
        if (status < ARCHIVE_WARN) return reader_error(reader.get(), "The archive could not be read.");
        switch (archive_entry_filetype(entry)) {
            case AE_IFREG: {
                // A hard link to an earlier file of the archive carries no data of its own.
                QUORV_TRY(auto content, read_content(reader.get()));
                return ArchiveFile{std::move(content)};
            }
            case AE_IFDIR:
                return make_error(Errc::invalid_argument, std::string(kArchiveFolderText));
            case AE_IFLNK: {
                const char* target = archive_entry_symlink(entry);
                if (target == nullptr || *target == '\0') return ArchiveNothing{};
                return ArchiveLink{std::string(target)};
            }
            default:
                break;
        }
    }
}

}  // namespace quorv::container
