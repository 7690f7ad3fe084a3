// Writes the front end's contract with the back end, frontend/src/lib/api/generated/*.ts, from the
// command modules themselves: every catalogued command name with its argument record and reply
// type, the records those use, the shell's plug-in commands and the events with their payloads.
//
//   gen_contract <output folder>
//
// The entries of each area are taken as they are: this program supplies its own command layer
// (`run_task` / `run_inline`), which, instead of running a body, answers with the TypeScript
// types of the body's argument record and result. Names that no area builds take no known
// arguments (`unknown`) and always reject, so their reply is `never`.
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>

#include "dispatch/read_arguments.hpp"
#include "ipc/body_traits.hpp"
#include "ipc/catalog.hpp"
#include "ipc/command_entry.hpp"
#include "ipc/tools/contract_tables.hpp"
#include "ipc/tools/ts_types.hpp"
#include "records/session_records.hpp"

#include "ipc/app/entries.hpp"
#include "ipc/credentials/entries.hpp"
#include "ipc/dragout/entries.hpp"
#include "ipc/editor/entries.hpp"
#include "ipc/pty/entries.hpp"
#include "ipc/pwmanager/list_entries.hpp"
#include "ipc/pwmanager/settings_entries.hpp"
#include "ipc/rdp/entries.hpp"
#include "ipc/report/entries.hpp"
#include "ipc/serial/entries.hpp"
#include "ipc/sessions/entries.hpp"
#include "ipc/settings/entries.hpp"
#include "ipc/sftp/entries.hpp"
#include "ipc/sftp/transfer_entries.hpp"
#include "ipc/share/entries.hpp"
#include "ipc/ssh/entries.hpp"
#include "ipc/sshconfig/entries.hpp"
#include "ipc/sshkey/entries.hpp"
#include "ipc/theme/entries.hpp"
#include "ipc/tunnel/entries.hpp"
#include "ipc/update/entries.hpp"
#include "ipc/vault/backup_entries.hpp"
#include "ipc/vault/entries.hpp"
#include "ipc/vnc/entries.hpp"
#include "ipc/x11server/entries.hpp"

namespace quorv::ipc {

namespace contract {

// session_update reads its `session` like a stored session.
template <>
struct ts_form<session_cmd::SessionArgument> {
    using type = sessions::SessionConfig;
};

// A saved session is answered in its stored form (sessions::write_session), without its empty
// members.
template <>
struct hand_written<sessions::SessionConfig> {
    static constexpr auto& omitted = sessions::kSessionMembersLeftOutWhenEmpty;
};

struct Answer {
    std::string args;
    std::string reply;
};

// The shell the calls of this program come through: it holds the records met so far, and runs
// nothing else (no state, no events, no channels).
class ContractShell final : public dispatch::ShellContext {
  public:
    explicit ContractShell(boost::asio::any_io_executor executor) : executor_(std::move(executor)) {}

    TsRecords records;

    std::shared_ptr<state::AppState> app_state() const override { return nullptr; }
    boost::asio::any_io_executor task_executor() const override { return executor_; }
    dispatch::Emitter& emitter() override { return emitter_; }
    std::shared_ptr<dispatch::StreamChannel> stream_channel(std::string_view, std::uint32_t) override {
        return nullptr;
    }

  private:
    class NoEvents final : public dispatch::Emitter {
        Status deliver(std::string_view, std::string_view, std::string) override {
            return make_error("The contract generator sends no events.");
        }
    };
    NoEvents emitter_;
    boost::asio::any_io_executor executor_;
};

template <auto Body>
dispatch::CommandResult answer(dispatch::FrontendCall& call) {
    using Types = body::traits<decltype(Body)>;
    TsRecords& records = static_cast<ContractShell&>(*call.shell).records;
    std::string args;
    if constexpr (std::is_same_v<typename Types::record, dispatch::NoArguments>)
        args = "Record<string, never>";
    else
        args = records.type<typename Types::record>(Way::sent);
    using Value = typename Types::value;
    static_assert(!std::is_same_v<Value, dispatch::Reply> && !std::is_same_v<Value, boost::json::value>,
                  "a body that writes its reply by hand declares what it writes: dispatch::JsonOf<T>");
    std::string reply = records.type<Value>(Way::received);
    return dispatch::Reply{args + "\n" + reply};
}

}  // namespace contract

template <auto Body>
boost::asio::awaitable<dispatch::CommandResult> run_task(dispatch::FrontendCall& call) {
    co_return contract::answer<Body>(call);
}

template <auto Body>
dispatch::CommandResult run_inline(dispatch::FrontendCall& call) {
    return contract::answer<Body>(call);
}

}  // namespace quorv::ipc

namespace {

using namespace quorv;
using namespace quorv::ipc;

constexpr std::span<const CommandEntry> kAreas[] = {
    app_cmd::kEntries,           credential_cmd::kEntries,
    editor_cmd::kEntries,        report_cmd::kEntries,
    session_cmd::kEntries,       ssh_cmd::kEntries,
    sshconfig_cmd::kEntries,     sshkey_cmd::kEntries,
    update_cmd::kEntries,        vault_cmd::kEntries,
    pty_cmd::kEntries,           serial_cmd::kEntries,
    sftp_cmd::kEntries,          sftp_cmd::kTransferEntries,
    dragout_cmd::kEntries,       tunnel_cmd::kEntries,
    x11server_cmd::kEntries,     settings_cmd::kEntries,
    share_cmd::kEntries,         theme_cmd::kEntries,
    pwmanager_cmd::kListEntries, pwmanager_cmd::kSettingsEntries,
    rdp_cmd::kEntries,           vault_cmd::kBackupEntries,
    vnc_cmd::kEntries,
};

constexpr std::string_view kHeader =
    "// Generated by src/ipc/tools/gen_contract.cpp from the command modules: do not edit.\n"
    "// Regenerate with `cmake --build --preset default --target contract`.\n"
    "\nimport type { Channel } from '$lib/ipc/channel';\n";

contract::Answer describe(const CommandEntry& entry, const std::shared_ptr<contract::ContractShell>& shell,
                          boost::asio::io_context& io) {
    dispatch::FrontendCall call;
    call.name = std::string(entry.name);
    call.shell = shell;
    dispatch::CommandResult result = dispatch::reply_null();
    if (entry.mode == Mode::Inline) {
        result = entry.inline_handler(call);
    } else {
        std::optional<dispatch::CommandResult> answered;
        boost::asio::co_spawn(
            io,
            [&]() -> boost::asio::awaitable<void> { answered.emplace(co_await entry.task_handler(call)); },
            boost::asio::detached);
        io.restart();
        io.run();
        result = std::move(*answered);
    }
    const std::string& text = result->json;
    const auto cut = text.find('\n');
    return {text.substr(0, cut), text.substr(cut + 1)};
}

bool write_file(const std::filesystem::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    if (!out) std::cerr << "gen_contract: could not write " << path.string() << "\n";
    return static_cast<bool>(out);
}

std::string quoted(std::string_view text) {
    return "'" + std::string(text) + "'";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: gen_contract <output folder>\n";
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);

    std::map<std::string_view, const CommandEntry*> built;
    for (auto area : kAreas)
        for (const CommandEntry& e : area) built[e.name] = &e;

    boost::asio::io_context io;
    auto shell = std::make_shared<contract::ContractShell>(io.get_executor());
    std::map<std::string_view, contract::Answer> answers;
    for (const CatalogName& c : kCatalog) {
        auto it = built.find(c.name);
        answers[c.name] =
            it == built.end() ? contract::Answer{"unknown", "never"} : describe(*it->second, shell, io);
    }
    contract::TsRecords& records = shell->records;
    // Records that only events carry.
    (void)records.type<records::ConnectionState>(contract::Way::received);

    std::string ts(kHeader);
    ts +=
        "\n// The records the commands take and answer, named after their C++ records. A record whose\n"
        "// members may be left out when the page sends it has a second form, `<Name>Input`.\n";
    for (const auto& [name, declaration] : records.declarations()) ts += "\n" + declaration + "\n";

    ts +=
        "\n// Every command the back end knows, with its arguments and its reply. A name not built yet\n"
        "// takes `unknown` and always rejects (\"... is not available in this build yet.\"): its reply is\n"
        "// `never`.\n";
    ts += "export interface Commands {\n";
    for (const auto& [name, a] : answers) {
        std::string args = a.args;
        for (const auto& c : contract::kChannelArguments)
            if (c.command == name)
                args += " & { " + std::string(c.name) + ": Channel<" + std::string(c.message) + "> }";
        ts += "\t" + quoted(name) + ": { args: " + args + "; reply: " + a.reply + " };\n";
    }
    ts += "}\n";

    ts += "\n// The shell's own plug-in commands (\"plugin:<plug-in>|<command>\").\n";
    ts += "export interface PluginCommands {\n";
    for (const auto& p : contract::kPluginCommands)
        ts += "\t" + quoted(p.name) + ": { args: " + std::string(p.args) +
              "; reply: " + std::string(p.reply) + " };\n";
    ts += "}\n";

    ts +=
        "\n// The events the back end sends, with their payloads. A name with `${string}` is one event per\n"
        "// connection or session; `unknown` marks a payload the back end does not declare in one place.\n";
    ts += "export interface Events {\n";
    for (const auto& e : contract::kEvents)
        ts += "\t" +
              (std::string_view(e.name).find("${") == std::string_view::npos
                   ? quoted(e.name)
                   : "[name: `" + std::string(e.name) + "`]") +
              ": " + std::string(e.payload) + ";\n";
    ts += "}\n";

    for (const auto& [type, unused] : records.unknowns())
        std::cerr << "gen_contract: no TypeScript form for " << type << "; given as unknown\n";

    return write_file(folder / "contract.ts", ts) ? 0 : 1;
}
