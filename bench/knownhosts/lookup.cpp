// The known_hosts lookup measured against "ssh-keygen -F HOST -f FILE": reads the file as the
// host-key check does (a block at a time, line by line, line errors included), prints the lines of
// HOST (their key type and key) after a "found" line as ssh-keygen -F does, and, given a key,
// answers the check's question for it.
//   knownhosts_bench_lookup [--all] HOST FILE [TYPE BASE64]
// The host-key check reads only the host's lines (parse_known_hosts_for_names); with --all every
// line of the file is read into entries first (parse_known_hosts_text), as a full listing would.
// Exit status 0 when HOST has a line, 1 when not, 2 on a usage or read error.
#include <cstdio>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "ssh/knownhosts/digest.hpp"
#include "ssh/knownhosts/hostfile.hpp"
#include "ssh/knownhosts/hostfile_read.hpp"

using namespace quorv::ssh::knownhosts;

int main(int argc, char** argv) {
    const bool all = argc > 1 && std::string_view(argv[1]) == "--all";
    if (all) {
        --argc;
        ++argv;
    }
    if (argc != 3 && argc != 5) {
        std::cerr << "usage: " << argv[0] << " HOST FILE [TYPE BASE64]\n";
        return 2;
    }
    const std::string host = argv[1];
    const std::vector<std::string> names{host};
    std::size_t line_errors = 0;
    const auto parsed = read_known_hosts_file(
        argv[2], all ? std::nullopt : std::optional<std::span<const std::string>>(names),
        [&line_errors](const KnownHostsLineError&) { ++line_errors; });
    if (!parsed.read) {
        std::cerr << argv[2] << ": cannot be read (" << parsed.error << ")\n";
        return 2;
    }
    bool found = false;
    std::string out;
    for (const auto& entry : parsed.entries) {
        if (!entry_matches_name(entry, host)) continue;
        found = true;
        out += "# Host " + host + " found: line " + std::to_string(entry.line) + "\n";
        out += entry.key_type + " " + base64_encode(entry.key_blob) + "\n";
    }
    if (argc == 5) {
        const auto blob = base64_decode(argv[4]);
        if (!blob) return 2;
        const auto answer = lookup_host_key(parsed.entries, names, argv[3], *blob);
        out += std::holds_alternative<lookup::Found>(answer) ? "# key found\n" : "# key not found\n";
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
    return found ? 0 : 1;
}
