#include "ssh/knownhosts/hostfile_read.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include "text/utf8.hpp"

namespace quorv::ssh::knownhosts {

namespace {

constexpr std::size_t kBlockBytes = 256 * 1024;
// About the shortest line of an entry: a hashed name and an Ed25519 key.
constexpr std::size_t kShortLineBytes = 128;

// The file's descriptor, closed when it goes.
class FileHandle {
  public:
    explicit FileHandle(const std::string& path)
        : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)) {}
    ~FileHandle() {
        if (fd_ >= 0) ::close(fd_);
    }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    int fd() const { return fd_; }

  private:
    int fd_;
};

// Cuts the pieces into lines as split_known_hosts_lines cuts a whole text and reads each one.
class LineReader {
  public:
    LineReader(const std::string& path, std::optional<std::span<const std::string>> names,
               const KnownHostsErrorSink& on_error, KnownHostsFileRead& out)
        : path_(path), names_(names), on_error_(on_error), out_(out) {}

    void feed(std::string_view piece) {
        while (!piece.empty()) {
            const std::size_t lf = piece.find('\n');
            const std::string_view part = piece.substr(0, lf);
            if (lf == std::string_view::npos) {
                hold(part);
                return;
            }
            if (carry_.empty() && !skipping_ && part.size() <= kKnownHostsLineMax)
                line(part);
            else {
                hold(part);
                end_held();
            }
            piece.remove_prefix(lf + 1);
        }
    }

    // The text after the last line feed is a line too, unless it is empty.
    void finish() {
        if (!carry_.empty() || skipping_) end_held();
    }

  private:
    void hold(std::string_view part) {
        if (skipping_) return;
        if (carry_.size() + part.size() > kKnownHostsLineMax) {
            skipping_ = true;
            carry_.append(part.substr(0, kKnownHostsLineMax - carry_.size()));
            return;
        }
        carry_.append(part);
    }

    void end_held() {
        if (skipping_) {
            ++number_;
            if (on_error_) on_error_(long_line_error(path_, number_, carry_.substr(0, 80)));
            skipping_ = false;
        } else {
            line(carry_);
        }
        carry_.clear();
    }

    void line(std::string_view raw) {
        ++number_;
        if (!text::is_valid_utf8(raw)) out_.utf8 = false;
        ParsedKnownHosts parsed;
        parsed.entries.swap(out_.entries);
        parse_known_hosts_line_into(parsed, raw, number_, path_, names_ ? &*names_ : nullptr);
        parsed.entries.swap(out_.entries);
        if (on_error_)
            for (const auto& error : parsed.errors) on_error_(error);
    }

    const std::string& path_;
    std::optional<std::span<const std::string>> names_;
    const KnownHostsErrorSink& on_error_;
    KnownHostsFileRead& out_;
    std::string carry_;
    bool skipping_ = false;
    std::uint32_t number_ = 0;
};

}  // namespace

KnownHostsFileRead read_known_hosts_file(const std::string& path,
                                         std::optional<std::span<const std::string>> names,
                                         const KnownHostsErrorSink& on_error) {
    KnownHostsFileRead out;
    // Opened without waiting (a FIFO would wait for a writer) and read only when it is a regular
    // file: a pipe or a device such as /dev/zero never ends.
    FileHandle file(path);
    if (file.fd() < 0) {
        out.error = std::strerror(errno);
        return out;
    }
    struct stat st {};
    if (::fstat(file.fd(), &st) != 0) {
        out.error = std::strerror(errno);
        return out;
    }
    if (!S_ISREG(st.st_mode)) {
        out.error = "it is not a regular file";
        return out;
    }
    const int flags = ::fcntl(file.fd(), F_GETFL);
    if (flags >= 0) (void)::fcntl(file.fd(), F_SETFL, flags & ~O_NONBLOCK);
    // Every line is kept without names: room for about as many entries as the file has lines of
    // a short key, so that the entries are not moved again and again as they come.
    if (!names) out.entries.reserve(static_cast<std::size_t>(st.st_size) / kShortLineBytes);
    LineReader reader(path, names, on_error, out);
    std::string block(kBlockBytes, '\0');
    for (;;) {
        const ssize_t got = ::read(file.fd(), block.data(), block.size());
        if (got < 0) {
            if (errno == EINTR) continue;
            out.error = std::strerror(errno);
            out.entries.clear();
            return out;
        }
        if (got == 0) break;
        reader.feed(std::string_view(block.data(), static_cast<std::size_t>(got)));
    }
    reader.finish();
    out.read = true;
    return out;
}

}  // namespace quorv::ssh::knownhosts
