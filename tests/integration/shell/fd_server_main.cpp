// The shell's server alone, for tests that run it under lowered process limits: a fixed token
// (64 times 'a'), every command resolved with "pong". Prints the port, then serves until its
// standard input ends. "--guests N" sets how many unauthenticated connections it keeps.
#include <unistd.h>

#include <cstdio>
#include <string>

#include "runtime/runtime.hpp"
#include "shell/server.hpp"

int main(int argc, char** argv) {
    using namespace quorv;
    runtime::Runtime rt{2, 1};
    shell::ServerOptions options;
    options.token_hex = std::string(64, 'a');
    if (argc == 3 && std::string(argv[1]) == "--guests") options.max_guests = std::stoul(argv[2]);
    options.dispatch = [](dispatch::FrontendCall call) {
        call.responder.resolve_json("\"pong\"");
        return true;
    };
    shell::Server server(rt.executor(), shell::AssetTable(shell::embedded_assets()), std::move(options));
    if (auto bound = server.listen_on(0); !bound) {
        std::fprintf(stderr, "%s\n", bound.message().c_str());
        return 1;
    }
    std::printf("%u\n", static_cast<unsigned>(server.port()));
    std::fflush(stdout);
    char byte = 0;
    while (::read(STDIN_FILENO, &byte, 1) > 0) {
    }
    server.stop();
    return 0;
}
