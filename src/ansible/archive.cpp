/*
 * Walks a project folder and streams its regular files through libarchive's tar and gzip writer
 * into a string in memory. `pack_project_archive` sets the writer up, keeps a stack of folders
 * still to read and hands each regular file to `append_file`, while `append_bytes` receives the
 * compressed output. The writer, the read buffer and the `ProjectArchive` being filled are shared
 * across the whole walk. The first failure ends the walk, so no partial archive is returned.
 */
#include "ansible/archive.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <memory>
#include <span>
#include <system_error>
#include <utility>
#include <vector>

#include "ansible/files.hpp"

namespace quorv::ansible {

namespace fs = std::filesystem;

namespace {

// One buffer of this size serves the whole walk: a file of 600 KiB takes reads of up to 256, 256
// and 88 KiB.
constexpr std::size_t kReadBytes = 256 * 1024;

std::string system_text(int code) {
    return io_error_text(std::error_code(code, std::generic_category()));
}

// Freeing a writer that is still open also closes it, which can call `append_bytes` once more, so
// the output string has to outlive the writer.
struct ArchiveDeleter {
    void operator()(archive* a) const noexcept { archive_write_free(a); }
};
struct EntryDeleter {
    void operator()(archive_entry* e) const noexcept { archive_entry_free(e); }
};
struct DirCloser {
    void operator()(DIR* d) const noexcept { ::closedir(d); }
};

// Owns one descriptor. It can't be copied, as two owners would close the same number twice; a
// negative value stands for a failed open and is not closed.
class Fd {
  public:
    explicit Fd(int fd) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const noexcept { return fd_; }

  private:
    int fd_;
};

// The write callback of libarchive. `out` is the string handed to `archive_write_open`; returning
// the full length tells the writer that nothing is left over to send again.
la_ssize_t append_bytes(archive* /*unused*/, void* out, const void* buffer, size_t length) {
    static_cast<std::string*>(out)->append(static_cast<const char*>(buffer), length);
    return static_cast<la_ssize_t>(length);
}

// The text belongs to the writer, so it is copied into the error while the writer still lives; it
// can be null when no message was set.
Error archive_failure(archive* a) {
    const char* text = archive_error_string(a);
    return make_error(Errc::io, text != nullptr ? text : "the archive could not be written");
}

// Compares the whole name, so "venv" is skipped but "venv2" is copied.
bool is_skipped_folder(std::string_view name) {
    return std::find(std::begin(kSkippedFolders), std::end(kSkippedFolders), name) !=
           std::end(kSkippedFolders);
}

// One directory's entry names, sorted byte by byte.
Result<std::vector<std::string>> entry_names(const fs::path& dir) {
    std::unique_ptr<DIR, DirCloser> handle(::opendir(dir.c_str()));
    if (!handle) return make_error(Errc::io, dir.string() + ": " + system_text(errno));
    std::vector<std::string> names;
    // `readdir` answers null both at the end and on failure; only an errno cleared beforehand
    // tells the two apart.
    errno = 0;
    while (const dirent* entry = ::readdir(handle.get())) {
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..") names.emplace_back(name);
        // Cleared again because storing the name may have set errno, which would look like a
        // failed read after the loop.
        errno = 0;
    }
    if (errno != 0) return make_error(Errc::io, dir.string() + ": " + system_text(errno));
    // `readdir` gives no fixed order; sorting makes an unchanged tree yield its entries in the
    // same order each time.
    std::sort(names.begin(), names.end());
    return names;
}

// Appends the file and records the SHA-256 of what was written.
Status append_file(archive* a, const fs::path& path, const std::string& name, std::string& buffer,
                   ProjectArchive& out) {
    // The caller's lstat saw a regular file, but it may have been replaced since: with O_NOFOLLOW
    // a link now in its place makes the open fail.
    const Fd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (fd.get() < 0) return make_error(Errc::io, path.string() + ": " + system_text(errno));
    // Size, mode and time come from the open descriptor, so they describe the file that is read
    // below and not whatever the path names by then.
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return make_error(Errc::io, path.string() + ": " + system_text(errno));
    if (!S_ISREG(st.st_mode)) return {};  // not counted
    std::unique_ptr<archive_entry, EntryDeleter> entry(archive_entry_new());
    archive_entry_set_pathname(entry.get(), name.c_str());
    archive_entry_set_filetype(entry.get(), AE_IFREG);
    archive_entry_set_perm(entry.get(), st.st_mode & 0777);
    archive_entry_set_size(entry.get(), st.st_size);
    archive_entry_set_mtime(entry.get(), st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
    if (archive_write_header(a, entry.get()) != ARCHIVE_OK) return archive_failure(a);
    // The size in the header is the one written: a file that grows meanwhile is cut there, one
    // that shrinks is padded by the writer.
    auto left = static_cast<std::size_t>(st.st_size);
    std::string content;
    content.reserve(left);
    while (left > 0) {
        const ssize_t n = ::read(fd.get(), buffer.data(), std::min(left, buffer.size()));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return make_error(Errc::io, path.string() + ": " + system_text(errno));
        if (n == 0) break;
        if (archive_write_data(a, buffer.data(), static_cast<std::size_t>(n)) < 0) return archive_failure(a);
        content.append(buffer.data(), static_cast<std::size_t>(n));
        left -= static_cast<std::size_t>(n);
    }
    if (archive_write_finish_entry(a) != ARCHIVE_OK) return archive_failure(a);
    // A file that shrank meanwhile is padded with zeros by the writer.
    content.resize(static_cast<std::size_t>(st.st_size), '\0');
    // Hashes the padded content, as that is what the other side unpacks: if the header says 100
    // bytes and 60 could be read, the digest covers those 60 and 40 zeros. `bring_back_changes`
    // compares returned files with these digests.
    out.digests[name] =
        crypto::sha256(std::span(reinterpret_cast<const std::uint8_t*>(content.data()), content.size()));
    ++out.files;
    return {};
}

}  // namespace

Result<ProjectArchive> pack_project_archive(const fs::path& folder) {
    // Declared before the writer, and so destroyed after it, because the writer holds a pointer to
    // `bytes`.
    ProjectArchive out;
    std::unique_ptr<archive, ArchiveDeleter> a(archive_write_new());
    if (!a) return make_error(Errc::io, "the archive could not be started");
    // The format, filter and options must be set before the open. One byte in the last block keeps
    // the writer from padding the compressed output to a full block.
    if (archive_write_set_format_pax_restricted(a.get()) != ARCHIVE_OK ||
        archive_write_add_filter_gzip(a.get()) != ARCHIVE_OK ||
        archive_write_set_filter_option(a.get(), "gzip", "compression-level", "6") != ARCHIVE_OK ||
        archive_write_set_bytes_in_last_block(a.get(), 1) != ARCHIVE_OK ||
        archive_write_open(a.get(), &out.bytes, nullptr, &append_bytes, nullptr) != ARCHIVE_OK)
        return archive_failure(a.get());

    std::string buffer(kReadBytes, '\0');
    // Folders still to read, each with its path relative to `folder` ("" for the folder itself).
    std::vector<std::string> pending{""};
    // Uses a stack instead of recursion, so the nesting depth of the project costs no call stack;
    // the folder found last is read first.
    while (!pending.empty()) {
        const std::string relative = std::move(pending.back());
        pending.pop_back();
        const fs::path dir = relative.empty() ? folder : folder / relative;
        QUORV_TRY(std::vector<std::string> names, entry_names(dir));
        for (const std::string& name : names) {
            // The name in the archive uses '/' and has no leading part: "web" found in "roles"
            // becomes "roles/web", and "site.yml" at the top stays as it is.
            std::string entry = relative;
            if (!entry.empty()) entry += '/';
            entry += name;
            const fs::path path = dir / name;
            struct stat st {};
            if (::lstat(path.c_str(), &st) != 0)
                return make_error(Errc::io, path.string() + ": " + system_text(errno));
            // A folder is only queued and gets no entry of its own, so an empty folder leaves no
            // trace in the archive.
            if (S_ISDIR(st.st_mode)) {
                if (!is_skipped_folder(name)) pending.push_back(entry);
            } else if (S_ISREG(st.st_mode)) {
                QUORV_CHECK(append_file(a.get(), path, entry, buffer, out));
            }
        }
    }
    // Closing writes the end of the tar and the gzip trailer into `out.bytes`. It has to happen
    // before `out` is moved into the result, and here its failure can still be reported.
    if (archive_write_close(a.get()) != ARCHIVE_OK) return archive_failure(a.get());
    return out;
}

// Adding 1023 rounds up: 1 and 1024 bytes give 1, 1025 bytes give 2, and 0 bytes give 0.
std::size_t archive_kib(const ProjectArchive& archive) {
    return (archive.bytes.size() + 1023) / 1024;
}

}  // namespace quorv::ansible
