// Reading a file named by the user: only a regular file is read. A FIFO, a device or a folder is
// refused before anything is read from it (reading a FIFO waits for a writer that may never come).
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "core/result.hpp"

namespace quorv {

inline constexpr std::string_view kNotARegularFile = "it is not a regular file";

class RegularFile {
  public:
    // Opens `path` for reading without waiting. The error's message is the reason alone:
    // kNotARegularFile, or the system's text.
    static Result<RegularFile> open(const std::filesystem::path& path);

    RegularFile(RegularFile&& other) noexcept;
    RegularFile& operator=(RegularFile&& other) noexcept;
    RegularFile(const RegularFile&) = delete;
    RegularFile& operator=(const RegularFile&) = delete;
    ~RegularFile();

    // The size when the file was opened.
    std::uintmax_t size() const noexcept { return size_; }
    // Fills `out` from the current place; fewer bytes only at the end of the file. The system's
    // text on failure.
    Result<std::size_t> read(std::span<std::uint8_t> out);
    // Appends the rest of the file to `out`.
    Status read_rest(std::string& out);
    Status read_rest(std::vector<std::uint8_t>& out);

  private:
    RegularFile(int fd, std::uintmax_t size) : fd_(fd), size_(size) {}
    int fd_ = -1;
    std::uintmax_t size_ = 0;
};

}  // namespace quorv
