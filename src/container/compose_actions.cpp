#include "container/compose_actions.hpp"

#include <algorithm>
#include <optional>
#include <utility>

#include "container/host_command_ssh.hpp"
#include "ssh/base/shell_quote.hpp"

namespace quorv::container {

namespace asio = boost::asio;

std::string_view compose_action_text(records::ComposeAction action) {
    switch (action) {
        case records::ComposeAction::up:
            return "up -d";
        case records::ComposeAction::down:
            return "down";
        case records::ComposeAction::restart:
            return "restart";
        case records::ComposeAction::stop:
            return "stop";
        case records::ComposeAction::start:
            return "start";
        case records::ComposeAction::pull:
            return "pull";
    }
    return "up -d";
}

std::string compose_command_line(Engine engine, const ComposeProject& project,
                                 records::ComposeAction action) {
    std::string line(engine_word(engine));
    line += " compose --project-name ";
    line += ssh::shell_quote(project.name);
    if (project.workingDir) {
        line += " --project-directory ";
        line += ssh::shell_quote(*project.workingDir);
    }
    for (const auto& file : project.configFiles) {
        line += " -f ";
        line += ssh::shell_quote(file);
    }
    line += ' ';
    line += compose_action_text(action);
    return line;
}

asio::awaitable<Result<std::string>> run_compose_action(const OpenEngine& engine, std::string project,
                                                        records::ComposeAction action) {
    std::string prefix = engine.client->api_prefix();
    QUORV_CO_TRY(auto projects, co_await list_compose_projects(engine.client->http(), std::move(prefix)));
    const auto found = std::find_if(projects.begin(), projects.end(),
                                    [&](const ComposeProject& p) { return p.name == project; });
    if (found == projects.end())
        co_return make_error(Errc::not_found, "No Compose project called " + project);
    std::string line = compose_command_line(engine.engine, *found, action);
    std::optional<std::string> no_input;
    QUORV_CO_TRY(auto output, co_await run_host_command(engine.target, std::move(line), std::move(no_input),
                                                        kComposeLimitSeconds));
    if (output.exit_code != 0U) {
        const std::string label = "compose " + std::string(compose_action_text(action));
        co_return make_error(Errc::refused, command_failure_text(output, label));
    }
    co_return output.stdout_text + output.stderr_text;
}

}  // namespace quorv::container
