// The scripted RDP server with its RemoteApp channel, as a program for the page checks: prints
// "port N" once it listens, answers the client's RemoteApp channel with the server's handshake,
// prints the first program the client asks it to start as three lines ("program ...",
// "working_dir ...", "arguments ..."), reports that program as started, and keeps the connection
// until its standard input ends. Every wait has a limit; a limit passed prints "error ..." and
// exits 1.
#include <chrono>
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>

#include "peers/rdp_script_rail.hpp"
#include "peers/rdp_script_server.hpp"

namespace {

namespace pdu = quorv::testpeers::rail_pdu;
using quorv::testpeers::RailClientPdu;

void say(const std::string& line) {
    std::cout << line << std::endl;
}

const RailClientPdu* first_exec(const std::vector<RailClientPdu>& pdus) {
    for (const auto& p : pdus)
        if (p.type == pdu::kExec) return &p;
    return nullptr;
}

}  // namespace

int main() {
    using namespace std::chrono_literals;
    auto server = quorv::testpeers::RdpScriptServer::start();
    auto rail = std::make_shared<quorv::testpeers::RailScript>();
    server->add_channel(rail);
    say("port " + std::to_string(server->port()));
    if (!rail->wait_open(120s)) {
        say("error the client opened no RemoteApp channel");
        return 1;
    }
    rail->send(pdu::handshake(9600));
    server->wake();
    if (!rail->wait_for([](const auto& pdus) { return first_exec(pdus) != nullptr; }, 60s)) {
        say("error the client asked to start no program");
        return 1;
    }
    const auto pdus = rail->received();
    const RailClientPdu exec = *first_exec(pdus);
    say("program " + exec.executable);
    say("working_dir " + exec.working_dir);
    say("arguments " + exec.arguments);
    rail->send(pdu::exec_result(static_cast<std::uint16_t>(exec.flags), 0, 0, exec.executable));
    server->wake();
    // Until the check is done with the session.
    for (std::string line; std::getline(std::cin, line);) {
    }
    return 0;
}
