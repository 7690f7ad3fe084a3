// The file an export writes: created or truncated, written through an 8192-byte buffer, cut back
// to an earlier length when what came after it must not stay, and removed when it is not whole.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "core/result.hpp"

namespace quorv::db {

class ExportFile {
  public:
    static constexpr std::size_t kBufferBytes = 8192;

    // "Could not write <path>: <system text>" when the file cannot be created.
    static Result<ExportFile> create(const std::string& path);

    ExportFile(ExportFile&&) noexcept = default;
    ExportFile& operator=(ExportFile&&) noexcept = default;
    // Flushes what is buffered, ignoring a failure, and closes the file.
    ~ExportFile();

    // The system's text of a failed write.
    Status write(std::string_view bytes);
    Status flush();
    // Bytes written so far (buffered ones included).
    std::uint64_t size() const { return written_; }
    // Drops everything after the first `length` bytes.
    Status cut_back(std::uint64_t length);
    // Closes the file and removes it, what is buffered unwritten: an export that is not whole
    // leaves no file behind. Writes fail afterwards.
    void discard() noexcept;

  private:
    ExportFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
    Status write_out(std::string_view bytes);

    struct Fd {
        int fd = -1;
        explicit Fd(int f) : fd(f) {}
        Fd(Fd&& other) noexcept : fd(std::exchange(other.fd, -1)) {}
        Fd& operator=(Fd&& other) noexcept;
        ~Fd();
    };
    Fd fd_;
    std::string path_;
    std::string buffer_;
    std::uint64_t written_ = 0;
};

}  // namespace quorv::db
