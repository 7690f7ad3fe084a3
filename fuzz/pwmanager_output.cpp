// libFuzzer target: the readers of what the Passbolt client prints over arbitrary bytes: the
// listing, one entry's password, an entry id and the version word. Whatever they accept keeps
// their rules: listed ids are canonical entry ids (read again, the same), the entries come in the
// order of their lower-cased names, and a version word is never empty.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "pwmanager/runner_output.hpp"
#include "text/lower_case.hpp"

using namespace quorv::pwmanager;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (const auto entries = parse_list_output(text); entries.ok()) {
        for (const PassboltEntry& entry : *entries) {
            const auto again = parse_entry_id(entry.id);
            if (!again.ok() || *again != entry.id) __builtin_trap();
        }
        if (!std::is_sorted(entries->begin(), entries->end(), [](const auto& a, const auto& b) {
                return quorv::text::lower_case(a.name) < quorv::text::lower_case(b.name);
            }))
            __builtin_trap();
    }
    (void)parse_secret_output(text);
    if (const auto id = parse_entry_id(text); id.ok()) {
        const auto again = parse_entry_id(*id);
        if (!again.ok() || *again != *id) __builtin_trap();
    }
    if (const auto version = parse_cli_version(text); version && version->empty()) __builtin_trap();
    return 0;
}
