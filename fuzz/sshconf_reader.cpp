// libFuzzer target: the OpenSSH configuration reader over stored configuration texts. The input is
// split at NUL bytes: the first piece is the user's configuration, the others are files it may
// include (~/.ssh/f1.conf, ...). The environment answers from fixed facts and runs no command.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ssh/sshconf/config_env.hpp"
#include "ssh/sshconf/resolve.hpp"

using namespace quorv::ssh::sshconf;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    std::vector<StoredFile> files;
    std::size_t start = 0;
    while (files.size() < 8) {
        const std::size_t nul = input.find('\0', start);
        const std::string name = files.empty() ? "/home/user/.ssh/config"
                                               : "/home/user/.ssh/f" + std::to_string(files.size()) + ".conf";
        files.push_back(StoredFile{name, std::string(input.substr(start, nul == std::string_view::npos ? nul : nul - start))});
        if (nul == std::string_view::npos) break;
        start = nul + 1;
    }

    ConfigFacts facts;
    facts.env = {{"HOME", "/home/user"}, {"V", "value"}};
    facts.addresses = {LocalAddress{LocalAddress::Family::ipv4, {10, 0, 0, 1}}};
    facts.commands = {{"true", true}, {"false", false}};
    facts.resolvable = {{"web.example", "Web.CDN.example"}};
    FixedConfigEnv base(std::move(facts));
    StoredConfigEnv env(base, std::move(files));

    const std::vector<ConfigFileInput> inputs{{"/home/user/.ssh/config", std::nullopt, true}};
    HostConfigRequest request{"web", {{"User", "fuzz"}}, std::string("uptime")};
    ResolvedHostConfig resolved = resolve_host_config(inputs, request, env);
    const std::vector<std::string> problems = finish_host_config(resolved, env);
    return problems.size() > 1000000 ? 1 : 0;
}
