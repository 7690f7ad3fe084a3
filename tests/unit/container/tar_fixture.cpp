/*
 * Builds a tar archive in a string by letting libarchive's writer call back with each piece of
 * output, which is added to the end of that string. Each entry is described by its kind, its
 * header is written, and a body follows only for files that have content. Every libarchive status
 * passes through one check that turns a failure into an exception, so a test never goes on with a
 * half-made archive. The string is complete only after the writer has been closed.
 */
#include "tar_fixture.hpp"

#include <archive.h>
#include <archive_entry.h>

#include <memory>
#include <stdexcept>

namespace quorv::container::testing {

namespace {

// libarchive reads the result as the number of bytes taken, so the full size has to be returned
// once everything is appended.
la_ssize_t append(struct archive* /*unused*/, void* data, const void* bytes, std::size_t size) {
    static_cast<std::string*>(data)->append(static_cast<const char*>(bytes), size);
    return static_cast<la_ssize_t>(size);
}

// libarchive's failure codes lie below ARCHIVE_WARN and success is 0, so a mere warning passes and
// only a real failure throws.
void check(struct archive* a, int status) {
    if (status < ARCHIVE_WARN) throw std::runtime_error(archive_error_string(a));
}

}  // namespace

std::string make_tar(const std::vector<TarEntry>& entries) {
    std::string out;
    // Declared after the output string and so destroyed before it: when an exception leaves early,
    // freeing the writer may still flush into that string.
    std::unique_ptr<struct archive, decltype(&archive_write_free)> writer(archive_write_new(),
                                                                          archive_write_free);
    check(writer.get(), archive_write_set_format_pax_restricted(writer.get()));
    check(writer.get(), archive_write_open(writer.get(), &out, nullptr, append, nullptr));
    for (const TarEntry& e : entries) {
        std::unique_ptr<struct archive_entry, decltype(&archive_entry_free)> entry(archive_entry_new(),
                                                                                   archive_entry_free);
        archive_entry_set_pathname(entry.get(), e.path.c_str());
        // A fixed time keeps the archive's bytes independent of the clock.
        archive_entry_set_mtime(entry.get(), 1700000000, 0);
        switch (e.kind) {
            case TarEntry::Kind::file:
                archive_entry_set_filetype(entry.get(), AE_IFREG);
                archive_entry_set_perm(entry.get(), 0644);
                // The size belongs to the header, so it must be set before the header is written;
                // the data that follows has to match it.
                archive_entry_set_size(entry.get(), static_cast<la_int64_t>(e.content.size()));
                break;
            case TarEntry::Kind::folder:
                archive_entry_set_filetype(entry.get(), AE_IFDIR);
                archive_entry_set_perm(entry.get(), 0755);
                break;
            case TarEntry::Kind::link:
                archive_entry_set_filetype(entry.get(), AE_IFLNK);
                archive_entry_set_perm(entry.get(), 0777);
                // A link's target travels in the header, which is why no data is written for it
                // below.
                archive_entry_set_symlink(entry.get(), e.content.c_str());
                break;
            case TarEntry::Kind::fifo:
                archive_entry_set_filetype(entry.get(), AE_IFIFO);
                archive_entry_set_perm(entry.get(), 0644);
                break;
        }
        check(writer.get(), archive_write_header(writer.get(), entry.get()));
        if (e.kind == TarEntry::Kind::file && !e.content.empty()) {
            const auto written = archive_write_data(writer.get(), e.content.data(), e.content.size());
            // A short write is no error status to libarchive, so the count is compared as well.
            if (written < 0 || static_cast<std::size_t>(written) != e.content.size())
                throw std::runtime_error("the tar fixture's data could not be written");
        }
    }
    // Closing writes the end of the archive through the callback. Leaving it to the destructor
    // would run it after the return value is formed, with its status lost.
    check(writer.get(), archive_write_close(writer.get()));
    return out;
}

}  // namespace quorv::container::testing
