// The subscriber: outputs (a line sink with its own filter and colour choice) that turn
// records into lines, and the process-wide default that the QLOG_* macros write to.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.hpp"
#include "logging/event.hpp"
#include "logging/filter.hpp"

namespace quorv::logging {

// Where finished lines go. write_line receives one whole line ending in "\n".
class LineSink {
  public:
    virtual ~LineSink() = default;
    virtual void write_line(std::string_view line) = 0;
    // The descriptor behind the sink, for the fault hook's signal path, which writes to it
    // directly without the sink's lock; -1 when there is none.
    virtual int raw_fd() const noexcept { return -1; }
};

// The console output (stdout, or another stdio stream) written without ever blocking the thread
// that logs: a reader that stops reading a pipe (or a stopped terminal) must not stall the
// runtime. Writes go to a private non-blocking description of the same pipe or terminal when one
// can be opened (the shared one keeps its flags), to a socket with MSG_DONTWAIT, and otherwise only
// after poll says there is room. A line that finds no room is dropped and counted; a line cut short
// is finished before any later one, and the next line that gets through is preceded by a line
// saying how many were dropped. A mutex that owns the descriptor serialises writes.
class StdioSink final : public LineSink {
  public:
    explicit StdioSink(std::FILE* stream);
    explicit StdioSink(int fd);
    ~StdioSink() override;
    StdioSink(const StdioSink&) = delete;
    StdioSink& operator=(const StdioSink&) = delete;
    void write_line(std::string_view line) override;
    int raw_fd() const noexcept override;
    // Lines dropped since the last notice was written.
    std::uint64_t dropped() const;

  private:
    enum class Way { plain, private_nonblocking, socket, polled };
    // Writes what fits now without blocking; the count written (0 when there is no room or the
    // descriptor failed).
    std::size_t write_some(std::string_view data);
    // Writes `data`, keeping what did not fit as the pending rest; false when nothing of it fit.
    bool write_or_keep(std::string_view data);

    mutable std::mutex mutex_;
    int fd_;
    int own_fd_ = -1;
    Way way_ = Way::plain;
    std::string pending_;
    std::uint64_t dropped_ = 0;
};

// When an appended file is moved aside: once it is larger than `max_bytes` (the rule of the start-up
// check), before the next line is written, it becomes "<stem>.1<ext>" (an older "<stem>.1<ext>" becoming
// "<stem>.2<ext>", and so on up to `previous_files`; the oldest is dropped) and a new file is started under
// its name.
struct Rotation {
    std::uintmax_t max_bytes = 0;
    std::size_t previous_files = 1;
};

// "<stem>.<n><ext>" beside `path` ("quorv.log", 1: "quorv.1.log"); `path` itself for 0.
std::filesystem::path rotated_name(const std::filesystem::path& path, std::size_t n);

// An open file appended to; a mutex that owns the file serialises the writes. With a rotation, the
// file is moved aside while the process runs, so it never grows past its bound by more than one
// line (a line is always written whole). The descriptor stays the same across rotations
// (the new file is put in its place), for the fault hook's signal path.
class FileSink final : public LineSink {
  public:
    // Opens (creating it owner-only when missing) `path` for appending; an error when it cannot be
    // opened.
    static Result<std::unique_ptr<FileSink>> open_append(const std::filesystem::path& path,
                                                         std::optional<Rotation> rotation = std::nullopt);
    explicit FileSink(int fd) : fd_(fd) {}
    ~FileSink() override;
    FileSink(const FileSink&) = delete;
    FileSink& operator=(const FileSink&) = delete;
    void write_line(std::string_view line) override;
    int raw_fd() const noexcept override { return fd_; }

  private:
    FileSink(int fd, std::filesystem::path path, Rotation rotation, std::uintmax_t size);
    // Moves the file aside and starts a new one in its place; false when it could not.
    bool rotate();
    void write_all(std::string_view data);

    std::mutex mutex_;
    int fd_;
    std::filesystem::path path_;
    std::optional<Rotation> rotation_;
    std::uintmax_t size_ = 0;
};

// One line for a record: UTC time (RFC 3339, microseconds), level, enclosing spans, target,
// message, fields. With `ansi` the level is coloured and the other parts are styled.
std::string format_line(const Event& event, std::span<const Span* const> spans, bool ansi);

class Subscriber {
  public:
    // Outputs are written in the order they were added.
    void add_output(Filter filter, bool ansi, std::unique_ptr<LineSink> sink);

    bool enabled(Level level, std::string_view target) const noexcept;
    LevelFilter max_level() const noexcept;
    void dispatch(const Event& event) const;
    // The descriptors (and colour choice) of the outputs that admit `level` for `target`.
    std::vector<std::pair<int, bool>> raw_outputs(Level level, std::string_view target) const;

  private:
    struct Output {
        Filter filter;
        bool ansi;
        std::unique_ptr<LineSink> sink;
    };
    std::vector<Output> outputs_;
};

namespace detail {
// raw_outputs of the subscriber in effect on the calling thread (none without one).
std::vector<std::pair<int, bool>> raw_outputs(Level level, std::string_view target);
}  // namespace detail

// Installs the process-wide subscriber (once per process). It then lives until the process
// ends. Also forwards spdlog records (libraries using spdlog's default logger) into it.
// A second installation is refused with an error.
Status try_install_global(std::shared_ptr<const Subscriber> subscriber);
// Same, but a refusal is a fatal stop: "failed to set global default subscriber".
void install_global(std::shared_ptr<const Subscriber> subscriber);

// Makes `subscriber` the default of the calling thread while the guard lives (it takes
// precedence over the process-wide one). Meant for tests and tools.
class ScopedDefault {
  public:
    explicit ScopedDefault(std::shared_ptr<const Subscriber> subscriber);
    ~ScopedDefault();
    ScopedDefault(const ScopedDefault&) = delete;
    ScopedDefault& operator=(const ScopedDefault&) = delete;

  private:
    std::shared_ptr<const Subscriber> subscriber_;
    const Subscriber* previous_;
};

}  // namespace quorv::logging
