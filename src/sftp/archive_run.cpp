#include "sftp/archive_run.hpp"

#include <fmt/format.h>

#include "logging/log.hpp"
#include "records/records.hpp"
#include "sftp/archive.hpp"
#include "sftp/errors.hpp"
#include "sftp/events.hpp"
#include "sftp/posix_script.hpp"
#include "sftp/remote_run.hpp"
#include "sftp/transfer_text.hpp"
#include "text/utf8.hpp"

namespace quorv::sftp {

namespace asio = boost::asio;
using records::ArchiveResult;

namespace {

// The archiver's run after the names and the count: total event, wrapped command, outcome.
asio::awaitable<Result<ArchiveResult>> run_archiver(std::shared_ptr<ssh::SharedConnection> handle,
                                                    ArchiveCommand command, std::string produced,
                                                    std::uint64_t total, std::string operation_id,
                                                    ssh::client::ExecEventSink events) {
    if (events) {
        auto progress = records::make_archive_progress(operation_id, total, command.tool, produced);
        try {
            (void)records::EventSink(events).send(events::kArchiveTotal, operation_id, progress);
        } catch (...) {
            // A total that cannot be delivered leaves the front end without a bar; the run goes on.
        }
    }
    std::string wrapped = wrap_with_pid_file(command.command, operation_id);
    auto run =
        ssh::client::exec_command_with_pty(handle, posix_command(wrapped, false), std::move(events),
                                           std::string(events::kArchiveOutputPrefix), operation_id, true);
    auto status = co_await std::move(run);
    if (!status) {
        // A cancel ends the archiver by a signal: said as the tool's failure, as an exit code is.
        if (auto signal = ssh::client::exec_signal_of(status.error()))
            co_return make_error(Errc::io, signal->empty()
                                               ? fmt::format("{} failed (ended by a signal)", command.tool)
                                               : fmt::format("{} failed (signal {})", command.tool, *signal));
        co_return std::move(status).error();
    }
    if (*status != 0)
        co_return make_error(Errc::io, fmt::format("{} failed (exit {})", command.tool, *status));
    co_return records::make_archive_result(command.tool, produced);
}

// The run's output takes the place of the name asked for (see ArchiveCreateRequest).
asio::awaitable<Result<ArchiveResult>> put_in_place(std::shared_ptr<ssh::SharedConnection> handle,
                                                    std::string directory, ArchiveResult done,
                                                    std::string produced, std::string requested,
                                                    bool is_directory) {
    if (produced == requested) co_return done;
    auto move =
        run_remote(std::move(handle), build_replace_command(directory, produced, requested, is_directory));
    auto run = co_await std::move(move);
    if (!run) co_return std::move(run).error();
    if (run->exit_status != 0) {
        std::string why = trimmed(run->err);
        co_return make_error(Errc::io, text::decode_utf8_lossy(fmt::format(
                                           "{} could not take the place of {}{}", produced, requested,
                                           why.empty() ? std::string(".") : ": " + why)));
    }
    co_return records::make_archive_result(done.tool, requested);
}

}  // namespace

asio::awaitable<Result<std::vector<std::string>>> probe_archive_tools(
    std::shared_ptr<ssh::SharedConnection> handle) {
    // Its input is closed at once (run_remote): a forced SFTP server would wait for it.
    auto probe = run_remote(handle, archive_probe_command());
    auto run = co_await std::move(probe);
    if (!run) co_return std::move(run).error();
    std::vector<std::string> present = parse_present_tools(run->out);
    // No tool at all, or a probe that failed: on an account that allows SFTP only no command runs,
    // and "no archiver" would send the user looking for one.
    if (present.empty() || run->exit_status != 0) {
        auto only = account_is_sftp_only(std::move(handle));
        if (co_await std::move(only)) co_return sftp_only();
    }
    co_return present;
}

asio::awaitable<Result<std::string>> choose_free_name(std::shared_ptr<ssh::SharedConnection> handle,
                                                      std::string directory, std::string name) {
    auto choose = choose_free_name(std::move(handle), std::move(directory), candidate_names(name));
    co_return co_await std::move(choose);
}

asio::awaitable<Result<std::string>> choose_free_name(std::shared_ptr<ssh::SharedConnection> handle,
                                                      std::string directory,
                                                      std::vector<std::string> candidates) {
    // Read as bytes: the name printed is a file name, which need not be UTF-8.
    auto naming = run_remote(handle, build_free_name_command(directory, candidates));
    auto run = co_await std::move(naming);
    if (!run || run->exit_status != 0) {
        // A keep-both on an account that allows SFTP only would go on to write the taken name.
        auto only = account_is_sftp_only(std::move(handle));
        if (co_await std::move(only)) co_return sftp_only();
        co_return candidates.front();
    }
    std::string free = trimmed(run->out);
    // The loop printed nothing though it ran to its end: every candidate exists. Writing over one
    // of them would lose it, so the run is refused.
    if (free.empty())
        co_return make_error(Errc::exists, text::decode_utf8_lossy(all_names_taken_text(candidates)));
    co_return free;
}

asio::awaitable<std::uint64_t> run_count_command(std::shared_ptr<ssh::SharedConnection> handle,
                                                 std::optional<std::string> command) {
    if (!command) co_return 0;
    auto counting = run_remote(std::move(handle), std::move(*command));
    auto run = co_await std::move(counting);
    if (!run || run->exit_status != 0) co_return 0;
    co_return parse_count(run->out).value_or(0);
}

asio::awaitable<Result<ArchiveResult>> create_archive(std::shared_ptr<ssh::SharedConnection> handle,
                                                      ArchiveCreateRequest request,
                                                      ssh::client::ExecEventSink events) {
    auto probe = probe_archive_tools(handle);
    auto present = co_await std::move(probe);
    if (!present) co_return std::move(present).error();
    auto naming = choose_free_name(handle, request.directory, request.archive_name);
    auto produced = co_await std::move(naming);
    if (!produced) co_return std::move(produced).error();
    auto command =
        build_create_command(*present, request.format, request.directory, request.entries, *produced);
    if (!command) co_return make_error(Errc::unavailable, no_create_tool_text(request.format));
    auto counting = run_count_command(handle, build_file_count_command(request.directory, request.entries));
    const std::uint64_t total = co_await std::move(counting);
    const std::string written = *produced;
    auto run = run_archiver(handle, std::move(*command), std::move(*produced), total,
                            std::move(request.operation_id), std::move(events));
    auto done = co_await std::move(run);
    if (!done || !request.replace) co_return done;
    auto place = put_in_place(std::move(handle), request.directory, std::move(*done), written,
                              request.archive_name, false);
    co_return co_await std::move(place);
}

asio::awaitable<Result<ArchiveResult>> extract_archive(std::shared_ptr<ssh::SharedConnection> handle,
                                                       ArchiveExtractRequest request,
                                                       ssh::client::ExecEventSink events) {
    auto probe = probe_archive_tools(handle);
    auto present = co_await std::move(probe);
    if (!present) co_return std::move(present).error();
    auto naming = choose_free_name(handle, request.directory, archive_stem(request.archive_name));
    auto produced = co_await std::move(naming);
    if (!produced) co_return std::move(produced).error();
    auto command = build_extract_command(*present, request.directory, request.archive_name, *produced);
    if (!command) co_return make_error(Errc::unavailable, std::string(kNoExtractToolText));
    auto counting = run_count_command(
        handle, build_entry_count_command(*present, request.directory, request.archive_name));
    const std::uint64_t total = co_await std::move(counting);
    const std::string written = *produced;
    auto run = run_archiver(handle, std::move(*command), std::move(*produced), total,
                            std::move(request.operation_id), std::move(events));
    auto done = co_await std::move(run);
    if (!done || !request.replace) co_return done;
    auto place = put_in_place(std::move(handle), request.directory, std::move(*done), written,
                              archive_stem(request.archive_name), true);
    co_return co_await std::move(place);
}

asio::awaitable<void> cancel_archive(std::shared_ptr<ssh::SharedConnection> handle,
                                     ArchiveCancelRequest request) {
    auto cancel = ssh::client::exec_command_with_stderr(
        std::move(handle), posix_command(build_cancel_command(request.directory, request.produced,
                                                              request.is_directory, request.operation_id)));
    auto ignored = co_await std::move(cancel);
    (void)ignored;
}

}  // namespace quorv::sftp
