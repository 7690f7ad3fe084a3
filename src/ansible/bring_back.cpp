/*
 * Carries the changes a remote command made to a project copy back into the local folder.
 * `remote_pack_script` yields the shell text that prints the remote folder as base64;
 * `unpack_returned_copy` decodes that into files and folders in memory, dropping names that
 * `entry_parts` rejects. `bring_back_changes` then compares the files with the digests recorded
 * when the copy was sent, writes those that differ through `write_back` and, if asked, deletes
 * missing ones through `remove_here`. Nothing local is touched until the whole copy has been
 * unpacked. Local paths are resolved below one open root descriptor, part by part, without
 * following links.
 */
#include "ansible/bring_back.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <system_error>
#include <utility>

#include "ansible/archive.hpp"
#include "crypto/encoding.hpp"
#include "crypto/random.hpp"
#include "platform/unique_fd.hpp"
#include "projectfs/project_files.hpp"
#include "text/rules.hpp"

namespace quorv::ansible {

namespace fs = std::filesystem;
using platform::UniqueFd;

namespace {

// The reading counterpart of the writer's deleter; libarchive frees readers and writers through
// separate calls.
struct ReadDeleter {
    void operator()(archive* a) const noexcept { archive_read_free(a); }
};

std::string errno_text(int code) {
    return projectfs::io_error_text(std::error_code(code, std::generic_category()));
}

// Must be called while the reader still lives, since the message belongs to it; the text is copied
// into the error.
Error copy_damaged(archive* a) {
    const char* text = archive_error_string(a);
    return make_error(Errc::io, std::string("The returned copy is damaged: ") +
                                    (text != nullptr ? text : "the archive could not be read"));
}

// The parts of a returned entry's name ("./a/b" gives a, b), or none for a name that is the folder
// itself, absolute, holds "..", an empty part or a control character, or lies in a folder that is
// never copied (or is the top folder's password file).
std::optional<std::vector<std::string>> entry_parts(std::string_view name) {
    while (name.starts_with("./")) name.remove_prefix(2);
    // A name that breaks a line is refused as well, since names end up in error messages.
    if (name.empty() || name == "." || name.front() == '/' || text::breaks_one_line(name))
        return std::nullopt;
    std::vector<std::string> parts;
    std::size_t start = 0;
    // Runs while `start` is at most the size, so that the empty part after a final '/' is seen:
    // "roles/web/" gives "roles" and "web", then an empty part at the end, which stops the loop.
    // In "a//b" the empty part lies before the end, so the name is refused.
    while (start <= name.size()) {
        const std::size_t end = std::min(name.find('/', start), name.size());
        const std::string_view part = name.substr(start, end - start);
        if (part.empty() && end == name.size()) break;  // "a/" (a folder's entry)
        if (part.empty() || part == "." || part == "..") return std::nullopt;
        parts.emplace_back(part);
        start = end + 1;
    }
    if (parts.empty()) return std::nullopt;
    // Tests every part but the last: "venv/bin/x" is refused, while a plain file named "venv"
    // passes, just as the packing side keeps it.
    for (std::size_t i = 0; i + 1 < parts.size(); ++i)
        if (std::find(std::begin(kSkippedFolders), std::end(kSkippedFolders), parts[i]) !=
            std::end(kSkippedFolders))
            return std::nullopt;
    if (parts.size() == 1 && parts[0] == ".vault-pass") return std::nullopt;
    return parts;
}

// Whole mebibytes are shown as such, other values in bytes: 67108864 gives "64 MiB", 1500 gives
// "1500 bytes".
std::string size_text(std::size_t bytes) {
    if (bytes % (1024u * 1024u) == 0) return std::to_string(bytes / (1024u * 1024u)) + " MiB";
    return std::to_string(bytes) + " bytes";
}

// Gives the spelling under which files and folders are stored and compared, without "./" or a
// final '/', so that it matches the names in `sent`.
std::string join_parts(const std::vector<std::string>& parts) {
    std::string out;
    for (const std::string& part : parts) {
        if (!out.empty()) out += '/';
        out += part;
    }
    return out;
}

// Splits a name without checking it; the names come from `entry_parts` or from the sent archive.
// The result holds at least one part even for an empty name, so callers may use `back()`.
std::vector<std::string> split_name(const std::string& name) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= name.size()) {
        const std::size_t end = std::min(name.find('/', start), name.size());
        parts.push_back(name.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

// The folder holding the last part of `parts`, opened below `root` without following a link;
// missing folders are made (mode 0755) when `make`, else ENOENT is the answer.
Result<UniqueFd> open_parent(int root, const std::vector<std::string>& parts, bool make, int& error) {
    // Works on a duplicate, so the result can be closed by its owner while `root` stays open, even
    // when `parts` has a single part and the root itself is the answer.
    UniqueFd dir(::fcntl(root, F_DUPFD_CLOEXEC, 0));
    if (!dir) return make_error(Errc::io, errno_text(errno));
    // Opens one part at a time because O_NOFOLLOW guards only the last part of a path: opening
    // "roles/web" in one call would still follow a link named "roles".
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        int fd = ::openat(dir.get(), parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        // EEXIST is accepted since another process may have made the folder in between; the second
        // open then checks that it really is a folder and not a link.
        if (fd < 0 && errno == ENOENT && make) {
            if (::mkdirat(dir.get(), parts[i].c_str(), 0755) != 0 && errno != EEXIST) {
                error = errno;
                return make_error(Errc::io, errno_text(errno));
            }
            fd = ::openat(dir.get(), parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        }
        // `error` hands the plain errno to the caller, which lets `remove_here` treat a missing
        // folder as nothing to do instead of as a failure.
        if (fd < 0) {
            error = errno;
            // A link on the way (ELOOP, ENOTDIR) is never followed.
            return make_error(Errc::io, errno_text(errno));
        }
        dir = UniqueFd(fd);
    }
    return dir;
}

// A write may take only part of the content, so the rest is offered again. The fsync comes before
// the caller's rename, so that the final name isn't given to content that has not reached the
// disk.
Status write_fully(int fd, std::string_view content) {
    while (!content.empty()) {
        const ssize_t n = ::write(fd, content.data(), content.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return make_error(Errc::io, errno_text(errno));
        content.remove_prefix(static_cast<std::size_t>(n));
    }
    if (::fsync(fd) != 0) return make_error(Errc::io, errno_text(errno));
    return {};
}

// Writes the file through a temporary file beside it that is renamed over it; an existing file
// keeps its permission bits, a new one takes those the remote copy gave it.
Status write_back(int root, const ReturnedFile& file) {
    const std::vector<std::string> parts = split_name(file.name);
    int error = 0;
    QUORV_TRY(UniqueFd dir, open_parent(root, parts, true, error));
    const std::string& leaf = parts.back();
    // Only the permission bits are taken from the remote side; a setuid, setgid or sticky bit
    // there is not carried over to a new file.
    mode_t mode = static_cast<mode_t>(file.mode & 0777);
    struct stat st {};
    // Looks at the name itself and not at a link's target, so a link or folder of this name is
    // refused instead of being replaced by the rename.
    if (::fstatat(dir.get(), leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        if (!S_ISREG(st.st_mode))
            return make_error(Errc::refused, "something other than a file has this name here");
        mode = st.st_mode & 07777;
    } else if (errno != ENOENT) {
        return make_error(Errc::io, errno_text(errno));
    }
    // The temporary file lies in the same folder because a rename replaces in one step only within
    // one file system. The random part keeps two writers apart.
    const std::string temporary = "." + leaf + "." + crypto::random_uuid_v4() + ".tmp";
    // O_EXCL makes the open fail if the name exists already. The umask can take bits from the mode
    // given here, so fchmod sets it again in full.
    UniqueFd out(
        ::openat(dir.get(), temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
    if (!out) return make_error(Errc::io, errno_text(errno));
    (void)::fchmod(out.get(), mode);
    Status written = write_fully(out.get(), file.content);
    // The rename runs only after a complete write, so a reader sees either the old file or the
    // whole new one; on any failure the old file stays and the temporary one is removed.
    if (written && ::renameat(dir.get(), temporary.c_str(), dir.get(), leaf.c_str()) != 0)
        written = make_error(Errc::io, errno_text(errno));
    if (!written) ::unlinkat(dir.get(), temporary.c_str(), 0);
    return written;
}

// Removes the file when it is still one, then the folders on its way that are left empty and that
// `kept` does not name.
Result<bool> remove_here(int root, const std::string& name, const std::set<std::string>& kept) {
    const std::vector<std::string> parts = split_name(name);
    int error = 0;
    // Opened without making folders: if one on the way is missing, the file is gone already and
    // the answer is false, not an error.
    Result<UniqueFd> dir = open_parent(root, parts, false, error);
    if (!dir) {
        if (error == ENOENT) return false;
        return dir.error();
    }
    struct stat st {};
    if (::fstatat(dir->get(), parts.back().c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) return false;
        return make_error(Errc::io, errno_text(errno));
    }
    // Something that has become a link or a folder since the copy was sent is left alone.
    if (!S_ISREG(st.st_mode)) return false;
    if (::unlinkat(dir->get(), parts.back().c_str(), 0) != 0) return make_error(Errc::io, errno_text(errno));
    // The folders on the way, deepest first, while they are empty.
    for (std::size_t depth = parts.size() - 1; depth > 0; --depth) {
        const std::vector<std::string> way(parts.begin(), parts.begin() + static_cast<std::ptrdiff_t>(depth));
        // A folder the returned copy still lists stays even when empty, and its parents stay with
        // it.
        if (kept.contains(join_parts(way))) break;
        Result<UniqueFd> holder = open_parent(root, way, false, error);
        // The system refuses to remove a folder that still holds something, so no separate test
        // for emptiness is needed. A failure here ends the climb but isn't reported, since the
        // file itself is gone.
        if (!holder || ::unlinkat(holder->get(), way.back().c_str(), AT_REMOVEDIR) != 0) break;
    }
    return true;
}

}  // namespace

// The vault commands rewrite files in place, and the galaxy ones add or delete whole trees. A
// command not listed here counts as leaving the project as it was.
bool changes_project_files(AnsibleCommand command) {
    switch (command) {
        case AnsibleCommand::vaultEncrypt:
        case AnsibleCommand::vaultDecrypt:
        case AnsibleCommand::galaxyRoleInstall:
        case AnsibleCommand::galaxyRoleRemove:
        case AnsibleCommand::galaxyCollectionInstall:
            return true;
        default:
            return false;
    }
}

// A subset of the commands above: the two vault commands are absent because they change a file's
// content without taking files away.
bool removes_project_files(AnsibleCommand command) {
    switch (command) {
        case AnsibleCommand::galaxyRoleInstall:
        case AnsibleCommand::galaxyRoleRemove:
        case AnsibleCommand::galaxyCollectionInstall:
            return true;
        default:
            return false;
    }
}

// The archive goes to a temporary file first, so a failing tar ends the script with status 1
// before any base64 is printed; in a pipe, the status would be that of base64. The trap deletes
// the file on every exit of the shell. Packing "." gives names such as "./roles/web", whose prefix
// `entry_parts` removes.
std::string remote_pack_script(std::string_view dir) {
    const std::string d(dir);
    return "umask 077; cd " + d +
           " || exit 1\n"
           "t=$(mktemp) || exit 1\n"
           "trap 'rm -f \"$t\"' EXIT\n"
           "tar czf \"$t\" . || exit 1\n"
           "base64 \"$t\"\n";
}

// `limit` bounds the sum of the unpacked file sizes, not the length of the base64 text.
Result<ReturnedCopy> unpack_returned_copy(std::string_view base64_text, std::size_t limit) {
    crypto::Base64StreamDecoder decoder;
    // Sized for the largest possible output, then cut to the count really decoded once `finish`
    // has accepted the end of the text. The reader below works directly on this buffer, so it must
    // stay alive and unchanged until the reader is freed.
    std::string bytes(decoder.max_output(base64_text.size()), '\0');
    Result<std::size_t> decoded = decoder.feed(base64_text, reinterpret_cast<std::uint8_t*>(bytes.data()));
    if (!decoded) return make_error(Errc::io, "The returned copy is damaged: " + decoded.message());
    if (Status ended = decoder.finish(); !ended)
        return make_error(Errc::io, "The returned copy is damaged: " + ended.message());
    bytes.resize(*decoded);

    std::unique_ptr<archive, ReadDeleter> a(archive_read_new());
    if (!a) return make_error(Errc::io, "The returned copy could not be read");
    if (archive_read_support_filter_gzip(a.get()) != ARCHIVE_OK ||
        archive_read_support_format_tar(a.get()) != ARCHIVE_OK ||
        archive_read_open_memory(a.get(), bytes.data(), bytes.size()) != ARCHIVE_OK)
        return copy_damaged(a.get());
    ReturnedCopy out;
    std::size_t total = 0;
    std::set<std::string> seen;
    for (;;) {
        archive_entry* entry = nullptr;
        const int next = archive_read_next_header(a.get(), &entry);
        if (next == ARCHIVE_EOF) break;
        // A warning still delivers a usable entry, so only worse results end the reading.
        if (next != ARCHIVE_OK && next != ARCHIVE_WARN) return copy_damaged(a.get());
        const char* raw = archive_entry_pathname(entry);
        const auto type = archive_entry_filetype(entry);
        const std::optional<std::vector<std::string>> parts =
            raw != nullptr ? entry_parts(raw) : std::nullopt;
        // Entries with a refused name are dropped without being counted; `passed_over` counts only
        // acceptable names whose entry is neither a folder nor a regular file.
        if (!parts) continue;
        if (type == AE_IFDIR) {
            out.folders.insert(join_parts(*parts));
            continue;
        }
        if (type != AE_IFREG) {
            ++out.passed_over;
            continue;
        }
        const la_int64_t size = archive_entry_size(entry);
        // Checked before the content is allocated, so a huge size in a header costs no memory.
        // `total` never exceeds `limit`, so the subtraction can't wrap: with a limit of 10 MiB and
        // 9 read, a file of 1 MiB passes and one of 2 MiB is refused.
        if (size < 0 || static_cast<std::size_t>(size) > limit - total)
            return make_error(Errc::io, "The returned copy is larger than " + size_text(limit));
        ReturnedFile file{join_parts(*parts), std::string(static_cast<std::size_t>(size), '\0'),
                          static_cast<unsigned>(archive_entry_perm(entry) & 0777)};
        std::size_t got = 0;
        // One call may deliver less than asked for; 0 means that the entry's data has ended, and
        // the size test after the loop turns a short entry into an error.
        while (got < file.content.size()) {
            const la_ssize_t n =
                archive_read_data(a.get(), file.content.data() + got, file.content.size() - got);
            if (n < 0) return copy_damaged(a.get());
            if (n == 0) break;
            got += static_cast<std::size_t>(n);
        }
        if (got != file.content.size())
            return make_error(Errc::io, "The returned copy is damaged: it ends early");
        total += got;
        // Keeps the names in `files` unique, so `bring_back_changes` handles each path once; a
        // repeated entry still counts towards the limit.
        if (seen.insert(file.name).second) out.files.push_back(std::move(file));
    }
    return out;
}

Result<BroughtBack> bring_back_changes(const fs::path& folder,
                                       const std::map<std::string, crypto::Sha256Digest>& sent,
                                       const ReturnedCopy& returned, bool remove_gone) {
    // Without this stop, an empty answer would look as if every sent file had been deleted, and
    // with `remove_gone` the files in subfolders would be removed here.
    if (returned.files.empty() && !sent.empty())
        return make_error(Errc::io, "The returned copy holds no file of the project");
    UniqueFd root(
        ::open(projectfs::project_folder(folder.string()).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!root) return make_error(Errc::io, folder.string() + ": " + errno_text(errno));
    BroughtBack done;
    std::set<std::string> there;
    for (const ReturnedFile& file : returned.files) {
        // Noted before the digest is compared, so that an unchanged file also counts as present
        // and the removal loop spares it.
        there.insert(file.name);
        const auto was = sent.find(file.name);
        const crypto::Sha256Digest now = crypto::sha256(
            std::span(reinterpret_cast<const std::uint8_t*>(file.content.data()), file.content.size()));
        // The comparison is with what was sent, not with the file on disk: a file edited here
        // during the run keeps that edit if the remote side left it alone, and is overwritten if
        // the remote side changed it.
        if (was != sent.end() && was->second == now) continue;
        // Stops at the first failure; files written before it stay written. The error keeps its
        // kind and gains the file's name.
        if (Status written = write_back(root.get(), file); !written)
            return make_error(written.error().kind.general, file.name + ": " + written.message());
        ++done.written;
    }
    for (const auto& [name, digest] : sent) {
        // Only names that were sent can be removed, so a file created here since then is spared.
        // Files directly in the project folder are never removed: a missing "roles/web/main.yml"
        // goes, a missing "site.yml" stays.
        if (!remove_gone || there.contains(name) || name.find('/') == std::string::npos) continue;
        Result<bool> removed = remove_here(root.get(), name, returned.folders);
        if (!removed) return make_error(removed.error().kind.general, name + ": " + removed.message());
        // A file that was already gone here, or is no longer a regular file, is not counted.
        if (*removed) ++done.removed;
    }
    return done;
}

}  // namespace quorv::ansible
