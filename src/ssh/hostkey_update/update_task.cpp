/*
 * Carries out a host-key update as coroutines: wait for the server's proof if one was requested,
 * select the keys to keep, log the changes, get consent if the policy wants it, then rewrite the
 * user's files. Every early exit comes before the first write, so a failed proof or a declined
 * question leaves the files as they were.
 */
#include <fmt/format.h>

#include <utility>

#include "logging/log.hpp"
#include "ssh/hostkey_update/hostkey_update.hpp"

namespace quorv::ssh::hostkey_update {

namespace kh = knownhosts;

boost::asio::awaitable<void> update_user_known_hosts(UpdateTask task, PendingProof pending) {
    // No proof is pending when keys are only being retired. The empty flag list then suffices,
    // because matched keys consume no flag.
    if (!pending) {
        co_await apply_host_key_update(std::move(task), {});
        co_return;
    }
    std::optional<HostKeyProof> proof = co_await pending();
    if (!proof) co_return;
    if (const auto* failed = std::get_if<ProofError>(&*proof)) {
        if (failed->rejected) {
            QLOG_ERROR(kLogTarget, "Server failed to confirm ownership of private host keys");
        } else {
            QLOG_ERROR(kLogTarget, "Host key update for {}:{} stopped: {}", task.host, task.port,
                       failed->text);
        }
        co_return;
    }
    std::vector<std::uint8_t> flags = std::get<std::vector<std::uint8_t>>(std::move(*proof));
    co_await apply_host_key_update(std::move(task), std::move(flags));
}

boost::asio::awaitable<void> apply_host_key_update(UpdateTask task, std::vector<std::uint8_t> proof_flags) {
    // Refers into the by-value parameter, which lives in the coroutine frame and so stays valid
    // across the wait for the user.
    const HostKeyUpdate& update = task.update;
    const sshconf::HostKeyPolicy& policy = *task.policy;

    // Select: known keys are kept; a new key only when its proof byte is 0.
    std::vector<kh::ParsedPublicKey> keep;
    std::vector<kh::ParsedPublicKey> learned;
    // Flags cover unmatched keys only, so they need their own index. With matched {yes, no, yes,
    // no} and flags {0, 5}, keys 0, 1 and 2 are kept, key 1 is learned and key 3 is left out.
    std::size_t next_flag = 0;
    const std::size_t count = std::min(update.keys.size(), update.matched.size());
    for (std::size_t i = 0; i < count; ++i) {
        if (update.matched[i]) {
            keep.push_back(update.keys[i]);
            continue;
        }
        // Too few flags abandons the whole update, whereas a nonzero flag drops just its own key.
        if (next_flag >= proof_flags.size()) co_return;
        if (proof_flags[next_flag++] != 0) continue;
        keep.push_back(update.keys[i]);
        learned.push_back(update.keys[i]);
    }

    std::vector<std::string> changes = describe_new_host_keys(learned, policy);
    for (auto& line : describe_old_host_keys(update.old_keys, policy)) changes.push_back(std::move(line));
    for (const auto& line : changes) QLOG_INFO(kLogTarget, "{}:{}: {}", task.host, task.port, line);

    if (policy.update_host_keys == 2) {
        std::string message =
            "The server has updated its host keys.\nThese changes were verified by the server's existing "
            "trusted key.\n";
        for (std::size_t i = 0; i < changes.size(); ++i) message += (i == 0 ? "" : "\n") + changes[i];
        // With nobody to ask, the update ends here; the changes have been logged but not applied.
        if (!task.confirm) co_return;
        const bool accepted = co_await task.confirm("Accept updated hostkeys?", std::move(message));
        if (!accepted) co_return;
    } else if (policy.update_host_keys != 1) {
        co_return;
    }

    std::vector<std::string> names{update.host_name};
    if (update.address_name) names.push_back(*update.address_name);
    std::string joined;
    for (const auto& n : names) joined += (joined.empty() ? "" : ",") + n;
    const std::vector<kh::KeyToRecord> entries = host_key_pairs(keep);
    for (std::size_t i = 0; i < policy.user_known_hosts_files.size(); ++i) {
        const std::string& path = policy.user_known_hosts_files[i];
        // Later files get an empty list, which removes the names' lines there and leaves the first
        // file as the one place holding the kept keys.
        const std::vector<kh::KeyToRecord> for_file = i == 0 ? entries : std::vector<kh::KeyToRecord>{};
        auto rewrite = [&](std::string_view old_text) {
            return kh::rewrite_known_hosts(old_text, names, for_file, policy.hash_known_hosts, task.random);
        };
        auto replaced = kh::replace_known_hosts_file(path, rewrite);
        if (!replaced) {
            // A listed file that does not exist is skipped without a log line. Other errors are
            // logged, and the remaining files are still processed.
            if (replaced.error().is(Errc::not_found)) continue;
            QLOG_ERROR(kLogTarget, "hostfile_replace_entries failed for {}: {}", path,
                       replaced.error().message);
            continue;
        }
        if (*replaced) QLOG_INFO(kLogTarget, "Updated the host keys of {} in {}", joined, path);
    }
}

}  // namespace quorv::ssh::hostkey_update
