// The danger reading of a snippet before it is typed: the command guard's classification (its
// tables and command rules, the sensitive ones too) of the whole text, which the guard reads as
// the shell does (several lines are several commands, a continued line is one), and whether what
// runs can be told without running it.
#include <algorithm>
#include <string>

#include "guard/classify.hpp"
#include "ipc/snippet/commands.hpp"

namespace quorv::ipc::snippet_cmd {

namespace {

// A C0 control other than the line feed, or DEL: typed into a terminal it acts as a key.
bool holds_key_control(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return (u < 0x20 && u != '\n') || u == 0x7f;
    });
}

}  // namespace

Result<SnippetScan> snippet_scan(SnippetScanArgs& args) {
    const std::string_view text = args.command;
    if (text.size() > kMaxScannedBytes)
        return make_error(Errc::invalid_argument, "The snippet is " + std::to_string(text.size()) +
                                                      " bytes long; only snippets up to " +
                                                      std::to_string(kMaxScannedBytes) +
                                                      " bytes are checked before they run");
    const guard::Classification classified = guard::classify_command(text, guard::GuardLevel::sensitive);
    SnippetScan scan;
    scan.danger = classified.level;
    scan.reason = classified.reason;
    scan.resolved = !holds_key_control(text) && guard::read_without_running(text);
    scan.ask = scan.danger >= guard::DangerLevel::unknown || !scan.resolved;
    return scan;
}

}  // namespace quorv::ipc::snippet_cmd
