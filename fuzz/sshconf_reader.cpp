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

namespace {

// The stored files, read at most a few dozen times per input: files that include each other
// multiply up to the reader's own budget of 1,024 included files, each a whole parse, and a corpus
// of such inputs took the gate minutes per thousand runs without reaching anything new. The
// budget itself is the unit tests' (sshconf include tests).
class FewReads final : public ConfigEnv {
  public:
    explicit FewReads(ConfigEnv& inner) : inner_(inner) {}
    std::string home_dir() override { return inner_.home_dir(); }
    std::string user_name() override { return inner_.user_name(); }
    std::string user_id() override { return inner_.user_id(); }
    std::string host_name() override { return inner_.host_name(); }
    std::string system_config_dir() override { return inner_.system_config_dir(); }
    std::optional<std::string> read_file(const std::string& path) override {
        if (++reads_ > 48) return std::nullopt;
        return inner_.read_file(path);
    }
    std::vector<std::string> glob(const std::string& pattern) override { return inner_.glob(pattern); }
    std::optional<std::string> env_var(const std::string& name) override { return inner_.env_var(name); }
    std::vector<LocalAddress> local_addresses() override { return inner_.local_addresses(); }
    quorv::Result<bool> run_command(const std::string& command) override {
        return inner_.run_command(command);
    }
    std::optional<std::string> resolve_host(const std::string& name) override {
        return inner_.resolve_host(name);
    }
    std::string version() override { return inner_.version(); }

  private:
    ConfigEnv& inner_;
    int reads_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    std::vector<StoredFile> files;
    std::size_t start = 0;
    while (files.size() < 8) {
        const std::size_t nul = input.find('\0', start);
        const std::string name = files.empty() ? "/home/user/.ssh/config"
                                               : "/home/user/.ssh/f" + std::to_string(files.size()) + ".conf";
        files.push_back(StoredFile{
            name, std::string(input.substr(start, nul == std::string_view::npos ? nul : nul - start))});
        if (nul == std::string_view::npos) break;
        start = nul + 1;
    }

    ConfigFacts facts;
    facts.env = {{"HOME", "/home/user"}, {"V", "value"}};
    facts.addresses = {LocalAddress{LocalAddress::Family::ipv4, {10, 0, 0, 1}}};
    facts.commands = {{"true", true}, {"false", false}};
    facts.resolvable = {{"web.example", "Web.CDN.example"}};
    FixedConfigEnv base(std::move(facts));
    StoredConfigEnv stored(base, std::move(files));
    FewReads env(stored);

    const std::vector<ConfigFileInput> inputs{{"/home/user/.ssh/config", std::nullopt, true}};
    HostConfigRequest request{"web", {{"User", "fuzz"}}, std::string("uptime")};
    ResolvedHostConfig resolved = resolve_host_config(inputs, request, env);
    const std::vector<std::string> problems = finish_host_config(resolved, env);
    return problems.size() > 1000000 ? 1 : 0;
}
