// Where a dump is written: a byte sink whose every write may fail, the buffered file a backup is
// written through, and the file beside the target that replaces it only once it is complete.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace quorv::db {

class DumpOutput {
  public:
    DumpOutput() = default;
    DumpOutput(const DumpOutput&) = delete;
    DumpOutput& operator=(const DumpOutput&) = delete;
    virtual ~DumpOutput() = default;
    virtual Status write(std::string_view bytes) = 0;
    virtual Status flush() = 0;
};

// A whole-file write that leaves an earlier file of the target's name alone until it is complete:
// the bytes go to a new file in the target's folder, which `commit` renames over the target. A
// file that is never committed is removed. Every error names the target path: "Could not write
// {path}: {error}".
class ReplacingFile final : public DumpOutput {
  public:
    static constexpr std::size_t kBufferSize = 8192;

    // Creates the new file, named after the target and `unique` (the job's id, say).
    static Result<std::unique_ptr<ReplacingFile>> create(std::string target, std::string_view unique);
    ~ReplacingFile() override;

    Status write(std::string_view bytes) override;
    Status flush() override;
    // Flushes, syncs and closes the file and puts it in the target's place.
    Status commit();
    // Removes the new file (also done when it goes uncommitted).
    void discard() noexcept;

    [[nodiscard]] const std::string& target() const noexcept { return target_; }
    [[nodiscard]] const std::string& temporary() const noexcept { return temporary_; }

  private:
    struct Opened {
        std::string target;
        std::string temporary;
        int fd = -1;
    };

  public:
    // Made by create only.
    explicit ReplacingFile(Opened opened);

  private:
    Status write_out(std::string_view bytes);
    Error failure(int error) const;

    std::string target_;
    std::string temporary_;
    int fd_ = -1;
    bool done_ = false;
    std::string buffer_;
};

}  // namespace quorv::db
