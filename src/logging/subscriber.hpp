// The subscriber: outputs (a line sink with its own filter and colour choice) that turn
// records into lines, and the process-wide default that the QLOG_* macros write to.
#pragma once

#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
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

// A stdio stream (the console output uses stdout); the stream's own lock serialises writes.
class StdioSink final : public LineSink {
  public:
    explicit StdioSink(std::FILE* stream) : stream_(stream) {}
    void write_line(std::string_view line) override;
    int raw_fd() const noexcept override;

  private:
    std::FILE* stream_;
};

// An open file appended to; a mutex that owns the file serialises the writes.
class FileSink final : public LineSink {
  public:
    // Opens (creating it when missing) `path` for appending; an error when it cannot be opened.
    static Result<std::unique_ptr<FileSink>> open_append(const std::filesystem::path& path);
    explicit FileSink(int fd) : fd_(fd) {}
    ~FileSink() override;
    FileSink(const FileSink&) = delete;
    FileSink& operator=(const FileSink&) = delete;
    void write_line(std::string_view line) override;
    int raw_fd() const noexcept override { return fd_; }

  private:
    std::mutex mutex_;
    int fd_;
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
