#include "sftp/verified_write.hpp"

#include <algorithm>
#include <chrono>
#include <span>

#include "sftp/posix_script.hpp"
#include "sftp/remote_run.hpp"
#include "sftp/transfer_text.hpp"
#include "sftp/upload_line.hpp"
#include "ssh/base/error.hpp"
#include "ssh/base/shell_quote.hpp"
#include "ssh/client/exec_stream.hpp"

namespace quorv::sftp {

namespace asio = boost::asio;
using ssh::shell_single_quote;
using ssh::client::ExecStream;
using ssh::client::StreamPiece;

namespace {

// The longest silence of the host while it checks and places the written file.
constexpr auto kWriteIdle = std::chrono::seconds(30);
// How long a broken write waits for the host's own account of why.
constexpr auto kDrainWait = std::chrono::seconds(5);

struct Split {
    std::string folder;  // never empty; relative folders start with "./"
    std::string name;
};

Split split_path(std::string_view path) {
    const auto slash = path.rfind('/');
    if (slash == std::string_view::npos) return {".", std::string(path)};
    std::string folder(path.substr(0, slash));
    if (folder.empty())
        folder = "/";
    else if (folder.front() != '/')
        folder = "./" + folder;
    return {folder, std::string(path.substr(slash + 1))};
}

// What the host said, or the decoder's code when it said nothing.
Error remote_failure(std::string_view err, std::optional<std::int32_t> code) {
    std::string text = trimmed(err);
    if (code && *code == kNameTakenStatus && !text.empty()) return make_error(Errc::exists, std::move(text));
    if (text.empty()) {
        if (!code) return make_error(Errc::io, "The remote write ended without an exit status.");
        text = "Remote base64 -d exited with code " + std::to_string(*code);
    }
    const Errc kind = says_permission_denied(text) ? Errc::refused : Errc::io;
    return make_error(kind, std::move(text));
}

// Reads the rest of the run: its standard error, until its end.
asio::awaitable<std::string> drain(ExecStream& stream, std::chrono::steady_clock::duration wait) {
    std::string err;
    for (;;) {
        auto piece = co_await stream.read(wait);
        if (!piece || piece->kind == StreamPiece::Kind::End) break;
        if (piece->kind == StreamPiece::Kind::ErrorOutput && err.size() < 64 * 1024) err += piece->bytes;
    }
    co_return err;
}

// `failure`, or the account's refusal of every command (errors.hpp) when the host said no word:
// an account that allows SFTP only runs no shell, so the write never began.
asio::awaitable<Error> unless_sftp_only(std::shared_ptr<ssh::SharedConnection> connection,
                                        std::string_view err, Error failure) {
    if (!trimmed(err).empty()) co_return failure;
    auto probe = sftp_only_or(std::move(connection), std::move(failure));
    co_return co_await std::move(probe);
}

}  // namespace

std::string verified_write_command(std::string_view remote_path, std::uint64_t size,
                                   ExistingTarget existing) {
    const auto [folder, name] = split_path(remote_path);
    const std::string n = std::to_string(size);
    const std::string taken = std::to_string(kNameTakenStatus);
    // The sentence of a taken name, with the path as the user gave it.
    const std::string say_taken =
        "{ printf '%s already exists; nothing was written.\\n' \"$f\" >&2; exit " + taken + "; }";
    std::string s;
    s += "f=" + shell_single_quote(remote_path) + "; ";
    if (existing == ExistingTarget::refuse) {
        s += "if [ -e \"$f\" ] || [ -L \"$f\" ]; then " + say_taken + "; fi; ";
    }
    s += "if [ -d \"$f\" ]; then echo 'The target is a folder.' >&2; exit 1; fi; ";
    // The copy is a new file in a private folder of its own: the redirection creates it. Had it
    // been made first (mktemp) and then opened by the redirection, which truncates, ext4 would
    // write the whole copy out to disk when the decoder closes it (its rule for files rewritten
    // from size 0), and the write would wait for that: about a second per GiB.
    s += "d=$(mktemp -d " + shell_single_quote(folder + "/.quorv-write.XXXXXX") + ") || exit 1; ";
    s += "trap 'rm -rf -- \"$d\"' EXIT; trap 'exit 1' HUP INT TERM PIPE; t=\"$d/copy\"; ";
    s += "base64 -d > \"$t\" || exit 1; ";
    s += "c=$(wc -c < \"$t\") || exit 1; ";
    s += "if [ $c -ne " + n + " ]; then echo \"The upload arrived incomplete ($c of " + n +
         " bytes).\" >&2; exit 1; fi; ";
    if (existing == ExistingTarget::refuse) {
        // A new name only, and atomically: a hard link (or, where the file system has none, an
        // exclusive create) fails on a name that was taken meanwhile, which is then left alone.
        s += "chmod \"$(printf '%o' $((0666 & ~0$(umask))))\" \"$t\" || exit 1; ";
        s += "if ln -- \"$t\" \"$f\" 2>/dev/null; then exit 0; fi; ";
        s += "if [ -e \"$f\" ] || [ -L \"$f\" ]; then " + say_taken + "; fi; ";
        s += "if (set -C; cat -- \"$t\" > \"$f\") 2>/dev/null; then exit 0; fi; ";
        s += "if [ -e \"$f\" ] || [ -L \"$f\" ]; then " + say_taken + "; fi; ";
        s += "echo 'The file could not be made.' >&2; exit 1";
        return s;
    }
    // A new name: the host's default mode for new files.
    s += "if [ ! -e \"$f\" ] && [ ! -L \"$f\" ]; then "
         "chmod \"$(printf '%o' $((0666 & ~0$(umask))))\" \"$t\" && mv -f -- \"$t\" \"$f\" && exit 0; exit "
         "1; fi; ";
    // The user's own plain file of one name and no access list: renamed, keeping its mode.
    s += "if [ -f \"$f\" ] && [ ! -L \"$f\" ] && [ -O \"$f\" ]; then "
         "set -- $(ls -ldn -- \"$f\"); "
         "case \"$1\" in *+|*@) ;; *) if [ \"$2\" = 1 ]; then "
         "m=$(stat -c %a -- \"$f\" 2>/dev/null || stat -f %Lp -- \"$f\" 2>/dev/null); "
         "if [ -n \"$m\" ] && chmod \"$m\" \"$t\" 2>/dev/null; then mv -f -- \"$t\" \"$f\" && exit 0; exit "
         "1; fi; "
         "fi;; esac; fi; ";
    // Anything else that is a file: overwritten in place from the verified copy.
    s += "if [ -f \"$f\" ]; then cat -- \"$t\" > \"$f\" && exit 0; exit 1; fi; ";
    s += "echo 'The target is not a regular file.' >&2; exit 1";
    return s;
}

asio::awaitable<Status> verified_write(std::shared_ptr<ssh::SharedConnection> handle, std::string remote_path,
                                       std::uint64_t size, ContentSource source, ExistingTarget existing,
                                       SentCallback on_sent) {
    std::string command = verified_write_command(remote_path, size, existing);
    std::shared_ptr<ssh::SharedConnection> connection = handle;
    auto start = ExecStream::start(std::move(handle), posix_command(command));
    auto started = co_await std::move(start);
    if (!started) co_return std::move(started).error();
    ExecStream& stream = **started;

    std::uint64_t sent = 0;
    Status broken = ok_status();  // a write the channel did not take
    while (sent < size) {
        const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(kUploadBatchBytes, size - sent));
        auto next = source(want);
        auto piece = co_await std::move(next);
        if (!piece) {
            co_await stream.close();  // the host sees the input end short and removes its copy
            co_return std::move(piece).error();
        }
        if (piece->empty() || piece->size() > want) {
            co_await stream.close();
            co_return make_error(Errc::io, "The local file changed while it was being sent.");
        }
        const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(piece->data()), piece->size());
        std::string lines;
        lines.reserve(upload_lines_size(bytes.size(), kUploadChunkBytes));
        append_upload_lines(bytes, kUploadChunkBytes, lines);
        if (auto st = co_await stream.write(std::move(lines)); !st) {
            broken = std::move(st);
            break;
        }
        for (std::size_t line = 0; line < bytes.size(); line += kUploadChunkBytes) {
            const std::uint64_t through = sent + std::min(bytes.size(), line + kUploadChunkBytes);
            if (on_sent) on_sent(through);
        }
        sent += bytes.size();
    }
    if (broken) {
        if (auto st = co_await stream.finish_input(); !st) broken = std::move(st);
    }
    if (!broken) {
        // The host went away or stopped reading: its own words, when it left any, say why.
        auto drained = drain(stream, kDrainWait);
        std::string err = co_await std::move(drained);
        Error failure = stream.exit_status() && *stream.exit_status() != 0
                            ? remote_failure(err, stream.exit_status())
                            : std::move(broken).error();
        auto said = unless_sftp_only(std::move(connection), err, std::move(failure));
        co_return co_await std::move(said);
    }
    std::string err;
    for (;;) {
        auto piece = co_await stream.read(kWriteIdle);
        if (!piece) co_return std::move(piece).error();
        if (piece->kind == StreamPiece::Kind::End) break;
        if (piece->kind == StreamPiece::Kind::ErrorOutput && err.size() < 64 * 1024) err += piece->bytes;
    }
    const bool done = take_done_mark(err);
    if (stream.exit_status() && *stream.exit_status() == 0 && done) co_return ok_status();
    Error failure = !stream.exit_status()
                        ? make_error(Errc::io, "The remote write ended without an exit status.")
                    : *stream.exit_status() != 0 ? remote_failure(err, stream.exit_status())
                                                 : make_error(Errc::io, std::string(kScriptNotRunText));
    auto said = unless_sftp_only(std::move(connection), err, std::move(failure));
    co_return co_await std::move(said);
}

asio::awaitable<Status> verified_write_bytes(std::shared_ptr<ssh::SharedConnection> handle,
                                             std::string remote_path, std::string content) {
    auto shared = std::make_shared<std::string>(std::move(content));
    auto offset = std::make_shared<std::size_t>(0);
    const std::uint64_t size = shared->size();
    ContentSource source = [shared, offset](std::size_t max) -> asio::awaitable<Result<std::string>> {
        const std::size_t n = std::min(max, shared->size() - *offset);
        std::string piece = shared->substr(*offset, n);
        *offset += n;
        co_return piece;
    };
    auto write = verified_write(std::move(handle), std::move(remote_path), size, std::move(source),
                                ExistingTarget::replace);
    co_return co_await std::move(write);
}

}  // namespace quorv::sftp
