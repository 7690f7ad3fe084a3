// libFuzzer target: the vault sync's reading of the cloud database's pipeline replies over
// arbitrary text (a statement's rows and changed-row count, a batch's outcome, a refusal's body)
// and its cutting of SQL text into statements. Every failure is a sync error sentence; every cut
// statement is one of the text's own, none blank.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "vault/sync/hrana.hpp"

using namespace quorv;
using namespace quorv::vault::sync;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (const auto reply = read_execute_reply(text); !reply.ok()) {
        if (!reply.message().starts_with("Sync error: ")) __builtin_trap();
    }
    if (const Status batch = read_batch_reply(text); !batch.ok()) {
        if (!batch.message().starts_with("Sync error: ")) __builtin_trap();
    }
    if (!api_error(text).message.starts_with("Sync error: ")) __builtin_trap();
    for (const std::string& statement : split_statements(text)) {
        if (statement.find_first_not_of(" \t\r\n;") == std::string::npos) __builtin_trap();
        if (text.find(statement) == std::string_view::npos) __builtin_trap();
    }
    return 0;
}
