// libFuzzer target: the output of the log file scan through the listing reader and the rotated
// file grouping. The entries have distinct absolute paths, at most 200, open ones first and newer
// ones first within each; grouping keeps every entry exactly once and heads each group with its
// base file or its newest member.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>

#include "container/log_files.hpp"

using namespace quorv::container;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto entries = parse_log_file_listing(text);
    if (entries.size() > kMaxListedLogFiles) __builtin_trap();
    std::set<std::string> paths;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const auto& e = entries[i];
        if (e.path.empty() || e.path.front() != '/' || !paths.insert(e.path).second) __builtin_trap();
        if (e.path.find('\n') != std::string::npos) __builtin_trap();
        if (i > 0) {
            const auto& prev = entries[i - 1];
            if (!prev.open && e.open) __builtin_trap();
            if (prev.open == e.open && prev.modified < e.modified) __builtin_trap();
        }
    }
    const auto groups = group_rotated_files(entries);
    std::size_t count = 0;
    std::set<std::string> grouped;
    for (const auto& g : groups) {
        count += 1 + g.older.size();
        grouped.insert(g.head.path);
        for (const auto& o : g.older) {
            grouped.insert(o.path);
            if (rotated_base(o.path).empty()) __builtin_trap();  // only rotated files fold under a head
        }
        if (!std::is_sorted(g.older.begin(), g.older.end(),
                            [](const auto& a, const auto& b) { return a.modified > b.modified; })) {
            __builtin_trap();
        }
    }
    if (count != entries.size() || grouped != paths) __builtin_trap();
    return 0;
}
