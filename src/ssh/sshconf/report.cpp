/*
 * Turns a resolved host configuration and the transport's account of what it used into one report
 * for the user: a status for each shown line, the settings that weaken security, the commands that
 * would run, and the errors. build_options_report starts from the weakenings the transport lists,
 * adds open forward listeners, then walks the trace line by line and adds what is still absent.
 * That order matters, because the later steps look at what the report already holds to avoid
 * naming a thing twice. Host blocks that do not apply are counted and left out. The resolved
 * configuration is only read.
 */
#include "ssh/sshconf/report.hpp"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

#include "ssh/sshconf/algorithm_lists.hpp"
#include "ssh/sshconf/name_lists.hpp"
#include "ssh/sshconf/network_forwards.hpp"
#include "ssh/sshconf/send_env.hpp"

namespace quorv::ssh::sshconf {

namespace {

// Folds ASCII letters only. The size test must come first: this form of std::equal does not check
// the length of the second range and would read past the end of a shorter b.
bool iequals(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               auto lower = [](char c) {
                   return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
               };
               return lower(x) == lower(y);
           });
}

// Compares whole items with exact case. In "ab,c" the item "a" is not found, though the text
// contains it. An empty list counts as one empty item.
bool has_list_item(std::string_view list, std::string_view item) {
    while (true) {
        const auto comma = list.find(',');
        if (list.substr(0, comma) == item) return true;
        if (comma == std::string_view::npos) return false;
        list.remove_prefix(comma + 1);
    }
}

// A line whose keyword was not recognised gets no level at all. Keywords that steer the reading of
// the configuration count as structure, four connection fields as session fields, and the rest
// fall to yes, so a keyword added to the enum is reported as supported unless it is given a case
// here.
std::optional<SupportLevel> support_of(std::optional<Keyword> keyword) {
    if (!keyword) return std::nullopt;
    switch (*keyword) {
        case Keyword::Host:
        case Keyword::Match:
        case Keyword::Include:
        case Keyword::CanonicalDomains:
        case Keyword::CanonicalizeFallbackLocal:
        case Keyword::CanonicalizeHostname:
        case Keyword::CanonicalizeMaxDots:
        case Keyword::CanonicalizePermittedCNAMEs:
        case Keyword::IgnoreUnknown:
        case Keyword::Tag:
            return SupportLevel::structure;
        case Keyword::Hostname:
        case Keyword::Port:
        case Keyword::ProxyJump:
        case Keyword::User:
            return SupportLevel::sessionField;
        default:
            return SupportLevel::yes;
    }
}

// Only the error status carries the line's message along. The return after the switch covers a
// value outside the named statuses.
LineStatus status_of(const LineRecord& line) {
    using S = LineRecord::Status;
    switch (line.status) {
        case S::applied:
            return line_status::Applied{};
        case S::overridden:
            return line_status::Overridden{};
        case S::inactive:
            return line_status::Inactive{};
        case S::structure:
            return line_status::Structure{};
        case S::error:
            return line_status::Error{line.message};
        case S::ignored:
            return line_status::Ignored{};
        case S::deprecated:
            return line_status::Deprecated{};
        case S::unsupported:
            return line_status::Unsupported{};
    }
    return line_status::Applied{};
}

// The note goes along for partly used and unused options, where the user needs to know why; for a
// used option it is dropped.
OptionUse use_of(const AppliedOption& applied) {
    switch (applied.status) {
        case UseStatus::used:
            return option_use::Used{};
        case UseStatus::partly:
            return option_use::Partly{applied.note};
        case UseStatus::not_used:
            return option_use::NotUsed{applied.note};
    }
    return option_use::Used{};
}

// The status is tested as well as the word, so a Host line that was recorded as an error, for
// instance, does not end the block before it.
bool is_block_start(const LineRecord& line) {
    return line.status == LineRecord::Status::structure &&
           (iequals(line.keyword, "host") || iequals(line.keyword, "match"));
}

// The lines of Host blocks that do not apply: a Host line and its block when every line of the
// block is inactive. A block runs to the next Host or Match line and ends with the last line of the
// Host line's own file before it (lines of files it includes lie inside).
std::vector<bool> hidden_lines(std::span<const LineRecord> trace) {
    // With the trace Host a, inactive, inactive, Host b, applied, the first block has stop 3 and
    // last 2, so entries 0 to 2 are hidden. The second block holds an applied line and stays.
    std::vector<bool> hidden(trace.size(), false);
    for (std::size_t i = 0; i < trace.size(); ++i) {
        const LineRecord& head = trace[i];
        // Match lines end a block but do not start one that can be hidden, so inactive lines under
        // Match stay in the report.
        if (head.status != LineRecord::Status::structure || !iequals(head.keyword, "host")) continue;
        std::size_t stop = i + 1;
        while (stop < trace.size() && !is_block_start(trace[stop])) ++stop;
        // last ends on the block's final line from the head's own file. If entries 1 and 3 come
        // from that file and 2 and 4 from an included one, last is 3: entry 2 is judged and hidden
        // with the block, entry 4 is not.
        std::size_t last = i;
        for (std::size_t j = i + 1; j < stop; ++j)
            if (trace[j].source.file == head.source.file) last = j;
        // A Host line with nothing after it stays visible. Without this test all_of would be true
        // for the empty range and hide it.
        if (last == i) continue;
        const bool all_inactive =
            std::all_of(trace.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                        trace.begin() + static_cast<std::ptrdiff_t>(last) + 1,
                        [](const LineRecord& l) { return l.status == LineRecord::Status::inactive; });
        // One line with another status, such as an error, keeps the whole block visible, so hiding
        // a block cannot hide its error.
        if (all_inactive)
            std::fill(hidden.begin() + static_cast<std::ptrdiff_t>(i),
                      hidden.begin() + static_cast<std::ptrdiff_t>(last) + 1, true);
    }
    return hidden;
}

// The command an applied line would run, if it names one.
std::optional<std::string> command_of(Keyword keyword, const ResolvedConfig& options) {
    switch (keyword) {
        case Keyword::KnownHostsCommand:
        case Keyword::LocalCommand:
        case Keyword::PKCS11Provider:
        case Keyword::ProxyCommand:
        case Keyword::SecurityKeyProvider:
        case Keyword::XAuthLocation:
            break;
        default:
            return std::nullopt;
    }
    const auto first = options.first(keyword);
    // An unset option and the value "none" both mean that nothing is run. The first stored value
    // is what counts here, not the text of the line being reported.
    if (!first || iequals(*first, "none")) return std::nullopt;
    if (keyword == Keyword::SecurityKeyProvider && iequals(*first, "internal")) return std::nullopt;
    return std::string(*first);
}

std::string send_env_reason(std::span<const std::string> patterns, const Environment& env) {
    std::vector<std::string> names;
    // Drops a name equal to the one just before it, so it relies on entries with the same name
    // standing side by side. Only names go into the text; the values are not shown.
    for (auto& [name, value] : collect_send_env(patterns, env))
        if (names.empty() || names.back() != name) names.push_back(name);
    std::string reason = "sends this computer's environment variables to the server; would send: ";
    reason += names.empty() ? std::string("none right now") : join_names(names, ", ");
    return reason;
}

}  // namespace

// Judges the first stored value and gives no reason for an unset option. Value tests are exact and
// case-sensitive, so they expect the stored spelling, such as "yes" for "true". The returned views
// point to string literals and stay valid after the call.
std::optional<std::string_view> option_weakening_reason(Keyword keyword,
                                                        std::optional<std::string_view> first) {
    if (!first) return std::nullopt;
    const std::string_view v = *first;
    switch (keyword) {
        case Keyword::CASignatureAlgorithms:
        case Keyword::HostbasedAcceptedAlgorithms:
        case Keyword::PubkeyAcceptedAlgorithms:
            // A substring search, so names built on these, such as the ssh-rsa certificate types,
            // are caught as well.
            if (v.find("ssh-rsa") != std::string_view::npos || v.find("ssh-dss") != std::string_view::npos)
                return "allows SHA-1 RSA or DSA signatures";
            return std::nullopt;
        case Keyword::ForwardAgent:
            // Anything but "no" turns forwarding on, since the value may also be an agent socket
            // and not just "yes".
            if (v != "no") return "lets the server use your keys while you are connected";
            return std::nullopt;
        case Keyword::ForwardX11:
            if (v == "yes") return "lets the server open windows on your display";
            return std::nullopt;
        case Keyword::ForwardX11Trusted:
            if (v == "yes") return "gives the server full access to your display";
            return std::nullopt;
        case Keyword::GatewayPorts:
            if (v == "yes") return "opens forwarded ports to the whole network, not just this machine";
            return std::nullopt;
        case Keyword::GlobalKnownHostsFile:
        case Keyword::UserKnownHostsFile:
            if (v == "/dev/null")
                return "never remembers host keys, so every key is new and none can be checked";
            return std::nullopt;
        case Keyword::GSSAPIDelegateCredentials:
            if (v == "yes") return "gives the server your Kerberos credentials";
            return std::nullopt;
        case Keyword::NoHostAuthenticationForLocalhost:
            if (v == "yes") return "skips the host key check for localhost";
            return std::nullopt;
        case Keyword::StrictHostKeyChecking:
            if (v == "no") return "accepts any host key, including one an attacker presents";
            return std::nullopt;
        case Keyword::Tunnel:
            if (v != "no") return "joins this computer's network to the server's through a tunnel device";
            return std::nullopt;
        case Keyword::GSSAPIKexAlgorithms:
            // The trailing dash belongs to the name, and the item has to match in full.
            if (has_list_item(v, "gss-group1-sha1-"))
                return "offers key exchange over the 1024-bit Diffie-Hellman group 1, which a well-funded "
                       "attacker "
                       "is able to break";
            return std::nullopt;
        default:
            return std::nullopt;
    }
}

SshOptionsReport build_options_report(const ResolvedHostConfig& resolved, const ConnectionOptions& transport,
                                      std::span<const std::string> problems,
                                      std::span<const std::string> unapproved, const Environment& env) {
    SshOptionsReport report;
    report.host = resolved.hostname;
    // These come first so that the steps below can see which keywords the transport has already
    // reported.
    for (const Weakening& w : transport.weakenings)
        report.weakenings.push_back(ReportWeakening{w.keyword, w.value, w.reason, w.accepted});
    report.commands.assign(unapproved.begin(), unapproved.end());

    // Forward listeners open to the network, each on its own (a session may hold several).
    const bool forwards_cleared = resolved.options.first(Keyword::ClearAllForwardings) == "yes";
    // Finds the forward that came from the given line and tells whether it listens to the network.
    // Gives nothing when forwardings are cleared, when no entry has that source, or when the
    // listener is not open. It is used twice: for the overall list and for the note on the single
    // line.
    auto forward_weakening = [&](const LineSource& source) -> std::optional<ReportWeakening> {
        if (forwards_cleared) return std::nullopt;
        for (const ForwardEntry& entry : resolved.local_forwards) {
            if (entry.source != source) continue;
            auto open = network_forward(entry.forward);
            if (!open) return std::nullopt;
            // Worked out before the return statement, because open->value is moved from there.
            const bool accepted =
                is_weakening_accepted(transport, resolved.options, open->keyword, open->value);
            return ReportWeakening{std::string(keyword_name(open->keyword)), std::move(open->value),
                                   std::string(kNetworkForwardReason), accepted};
        }
        return std::nullopt;
    };
    for (const ForwardEntry& entry : resolved.local_forwards) {
        auto weakening = forward_weakening(entry.source);
        if (!weakening) continue;
        // Compares keyword and value, so two open listeners with different values are both listed,
        // while the same one written twice appears once.
        const bool listed = std::any_of(
            report.weakenings.begin(), report.weakenings.end(),
            [&](const auto& w) { return w.keyword == weakening->keyword && w.value == weakening->value; });
        if (!listed) report.weakenings.push_back(std::move(*weakening));
    }

    // Has one flag per trace entry, so the index i below serves both vectors.
    const std::vector<bool> hidden = hidden_lines(resolved.lines);
    for (std::size_t i = 0; i < resolved.lines.size(); ++i) {
        const LineRecord& record = resolved.lines[i];
        if (hidden[i]) {
            ++report.otherHostLines;
            continue;
        }
        // The last three fields (use, weakening and command) start empty and are filled only for
        // applied lines with a known keyword.
        ReportLine line{SourceLocation{record.source.file, record.source.line},
                        record.keyword,
                        record.value,
                        status_of(record),
                        support_of(record.keyword_id),
                        std::nullopt,
                        std::nullopt,
                        std::nullopt};
        if (record.status == LineRecord::Status::applied && record.keyword_id) {
            const Keyword keyword = *record.keyword_id;
            const std::string_view name = keyword_name(keyword);
            const auto applied = std::find_if(transport.applied.begin(), transport.applied.end(),
                                              [&](const AppliedOption& a) { return a.keyword == keyword; });
            // If the transport has no entry for the keyword, the field stays empty, which is
            // different from "not used".
            if (applied != transport.applied.end()) line.used = use_of(*applied);

            const auto reason = option_weakening_reason(keyword, resolved.options.first(keyword));
            // Compares the keyword alone, unlike the forward step above: if the transport has
            // listed this keyword with any value, no second entry is added. The same test keeps a
            // keyword with several applied lines from being listed again.
            if (reason && std::none_of(report.weakenings.begin(), report.weakenings.end(),
                                       [&](const ReportWeakening& w) { return w.keyword == name; })) {
                // Joins all the stored values, although the reason was judged from the first one.
                // The approval lookup gets this same joined text.
                std::string value = join_names(resolved.options.all(keyword), " ");
                const bool accepted = is_weakening_accepted(transport, resolved.options, keyword, value);
                report.weakenings.push_back(
                    ReportWeakening{std::string(name), std::move(value), std::string(*reason), accepted});
            }

            // The transport's own reasons take precedence over the general one. Two of them read
            // as "value: reason; value: reason", and each one not yet accepted ends with the
            // remark that it is waiting for approval.
            std::vector<std::string> notes;
            for (const Weakening& w : transport.weakenings)
                if (w.keyword == name)
                    notes.push_back(w.value + ": " + w.reason +
                                    (w.accepted ? "" : " (waiting for your approval)"));
            if (!notes.empty())
                line.weakening = join_names(notes, "; ");
            else if (reason)
                line.weakening = std::string(*reason);

            // The notes above are gathered by keyword and would put the same text on each
            // LocalForward line. Here the source picks out this line's own forward, and if that is
            // open its reason replaces the shared text.
            if (keyword == Keyword::LocalForward || keyword == Keyword::DynamicForward) {
                if (auto open = forward_weakening(record.source))
                    line.weakening = open->reason + (open->accepted ? "" : " (waiting for your approval)");
            }

            if (auto command = command_of(keyword, resolved.options)) {
                // The list already holds the unapproved commands, so one of those is not added
                // again. The line gets its command either way, and the move comes last because the
                // text is still needed for the comparison.
                if (std::find(report.commands.begin(), report.commands.end(), *command) ==
                    report.commands.end())
                    report.commands.push_back(*command);
                line.command = std::move(command);
            }
        }
        report.lines.push_back(std::move(line));
    }

    if (!resolved.send_env.empty()) {
        std::string value = join_names(resolved.send_env, " ");
        const std::string text = "SendEnv " + value;
        // Approval is tied to the full pattern list in its order. "SendEnv LANG LC_*" does not
        // cover "SendEnv LANG", so an edited list has to be accepted anew. The text is built
        // before value is moved into the report.
        const bool accepted =
            std::find(transport.accepted_weakenings.begin(), transport.accepted_weakenings.end(), text) !=
            transport.accepted_weakenings.end();
        report.weakenings.push_back(
            ReportWeakening{"SendEnv", std::move(value), send_env_reason(resolved.send_env, env), accepted});
    }

    for (const LineRecord& record : resolved.lines)
        if (record.status == LineRecord::Status::error)
            report.errors.push_back(record.source.file + " line " + std::to_string(record.source.line) +
                                    ": " + record.message);
    report.errors.insert(report.errors.end(), problems.begin(), problems.end());
    report.refused = resolved.refuse_connection;
    return report;
}

}  // namespace quorv::ssh::sshconf
