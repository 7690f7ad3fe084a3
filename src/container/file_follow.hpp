// Following files inside a container for the page: a short probe tells whether tail can run there
// and whether the container runs; then the files are either followed live (tail -F through an exec,
// its output passed on piece by piece until it ends) or, on a stopped container or an image without
// tail, each read once out of the engine's archive answer (its last lines, with a header per file
// when there are several) and closed with a status line saying why the view is not live.
//
// The loop talks to the engine through ContainerFiles (engine_container_files for a real engine) and
// hands every message to a FollowSink, which carries it to the page and says when the page is gone:
//
//   auto files = engine_container_files(engine, container_id);
//   co_await follow_container_file(*files, {.paths = checked, .lines = 500}, sink);
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "container/container_exec.hpp"
#include "container/registry.hpp"
#include "core/result.hpp"

namespace quorv::container {

inline constexpr std::chrono::seconds kFollowProbeLimit{15};
// Archive bytes collected per request; reading stops once more than this has come.
inline constexpr std::size_t kArchiveCollectLimit = std::size_t{17} * 1024 * 1024;
// Archive requests for one file: the first read and the links followed from it.
inline constexpr int kArchiveRequestsPerFile = 5;
inline constexpr std::uint32_t kMaxFollowLines = 100000;

inline constexpr std::string_view kFollowStoppedText =
    "The container stopped; the file is no longer followed.";
inline constexpr std::string_view kReadOnceNotRunningText =
    "The container is not running: this is the file as it was left.";
inline constexpr std::string_view kReadOnceNoTailText =
    "This image has no tail, so this is the file as it is now, not followed. Read it again to refresh.";
inline constexpr std::string_view kFileCutNote = "Only the first 16 MB of this file can be read this way.";

// What the follow loop needs of one container on an engine.
class ContainerFiles {
  public:
    // The output of a started command, piece by piece (nullopt at its end).
    class Pieces {
      public:
        virtual ~Pieces() = default;
        virtual boost::asio::awaitable<Result<std::optional<std::string>>> next() = 0;
    };

    virtual ~ContainerFiles() = default;
    // The command run to its end within `limit` (run_in_container).
    virtual boost::asio::awaitable<Result<ExecOutput>> run(std::vector<std::string> command,
                                                           std::chrono::seconds limit) = 0;
    // The command started, its output to be read as it comes.
    virtual boost::asio::awaitable<Result<std::unique_ptr<Pieces>>> start(
        std::vector<std::string> command) = 0;
    // The container's State.Running (false when the inspection holds none).
    virtual boost::asio::awaitable<Result<bool>> running() = 0;
    // The archive the engine answers for `path`, collected until it ends or holds more than
    // kArchiveCollectLimit bytes (the rest is dropped). A refusal fails with the engine's status
    // sentence.
    virtual boost::asio::awaitable<Result<std::string>> archive(std::string path) = 0;
};

// The requests of one container through an opened engine's client; the engine is held for as long
// as the returned object lives.
std::unique_ptr<ContainerFiles> engine_container_files(std::shared_ptr<const OpenEngine> engine,
                                                       std::string container);

// Where the loop's messages go. Each message is one text for the page's stream channel.
class FollowSink {
  public:
    virtual ~FollowSink() = default;
    // False once the page's channel is closed: the loop then ends without sending anything more.
    // May wait (the page has not taken what was sent before).
    virtual boost::asio::awaitable<bool> send(std::string message) = 0;
};

struct FileFollowInput {
    std::vector<std::string> paths;  // as check_file_paths gave them: 1 to 8, absolute, distinct
    std::uint32_t lines = 500;       // past lines to show
};

// Probes, then follows or reads once, sending every message to `sink`; returns when it has ended
// (output over, a failure told by a status line, or the sink closed). When the followed output
// ends, a container that still runs is looked at again for up to a second before the follow ends
// without a word. Holds no lock.
boost::asio::awaitable<void> follow_container_file(ContainerFiles& files, FileFollowInput input,
                                                   FollowSink& sink);

// The outcome of reading one file out of the container: its content or the text of its error line.
struct ReadFile {
    std::optional<std::string> content;
    std::string error;
};

// Reads `path` through archive answers, following up to four links (relative targets beside the
// link); a missing file, a 404 or "no such" answer reads "{path}: no such file in the container",
// a fifth link "{path}: too many symlinks", each naming the path reached.
boost::asio::awaitable<ReadFile> read_container_file(ContainerFiles& files, std::string path);

// The message of one file in read-once mode: the header line when `with_header`, the last `lines`
// lines of the content (each ending in a line feed; no U+0001) and the note of a cut file, or the
// error line; every line feed then a CR LF.
std::string read_once_message(std::string_view path, bool with_header, const ReadFile& file,
                              std::uint32_t lines);

// The line count of a follow: `lines` but at most 100000, 500 when absent.
std::uint32_t follow_line_count(std::optional<std::uint32_t> lines);

// The inputs of a follow from what the page sent: the paths checked by check_file_paths (its
// sentence on failure) and the line count. Comes before any engine is looked up.
Result<FileFollowInput> follow_input(const std::vector<std::string>& paths,
                                     std::optional<std::uint32_t> lines);

}  // namespace quorv::container
