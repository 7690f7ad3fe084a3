// The scripted RDP server as a program for the page checks, with its touch input channel (the
// default) or without one ("--no-touch"). It prints "port N" once it listens; with the channel,
// "ready" once the client answered the channel's ready message. Then, as they arrive, one line per
// touch frame, "frame" and its contacts as "id:x,y:flags" (flags in hexadecimal), and one line per
// mouse event, "pointer flags x y" (flags in hexadecimal). A line "suspend" or "resume" on its
// standard input has the server suspend or resume touch, answered "suspended" or "resumed" once the
// client has read it. It keeps the connection until its standard input ends. Every wait has a
// limit; a limit passed prints "error ..." and exits 1.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

#include "peers/rdp_script_server.hpp"
#include "peers/rdp_script_touch.hpp"

namespace {

std::mutex out_mutex;

void say(const std::string& line) {
    std::lock_guard lock(out_mutex);
    std::cout << line << std::endl;
}

std::string hex(std::uint32_t v) {
    std::ostringstream out;
    out << std::hex << v;
    return out.str();
}

}  // namespace

int main(int argc, char** argv) {
    using namespace std::chrono_literals;
    const bool with_touch = !(argc > 1 && std::string(argv[1]) == "--no-touch");
    auto server = quorv::testpeers::RdpScriptServer::start();
    std::shared_ptr<quorv::testpeers::TouchScript> touch;
    if (with_touch) {
        touch = std::make_shared<quorv::testpeers::TouchScript>(0x00020000);
        server->add_channel(touch);
    }
    say("port " + std::to_string(server->port()));

    std::atomic<bool> done{false};
    // Reports what arrived, in order, until the check is done.
    std::thread reporter([&] {
        std::size_t frames_told = 0;
        std::size_t contacts_told = 0;
        std::size_t pointer_told = 0;
        bool ready_told = false;
        while (!done.load()) {
            if (touch) {
                if (!ready_told && touch->client_ready()) {
                    say("ready");
                    ready_told = true;
                }
                const auto sizes = touch->frame_sizes();
                const auto contacts = touch->contacts();
                for (; frames_told < sizes.size(); ++frames_told) {
                    std::string line = "frame";
                    for (std::size_t k = 0; k < sizes[frames_told] && contacts_told < contacts.size();
                         ++k, ++contacts_told) {
                        const auto& c = contacts[contacts_told];
                        line += " " + std::to_string(c.contact_id) + ":" + std::to_string(c.x) + "," +
                                std::to_string(c.y) + ":" + hex(c.flags);
                    }
                    say(line);
                }
            }
            const auto pointer = server->pointer_input();
            for (; pointer_told < pointer.size(); ++pointer_told) {
                const auto& p = pointer[pointer_told];
                say("pointer " + hex(p.flags) + " " + std::to_string(p.x) + " " + std::to_string(p.y));
            }
            std::this_thread::sleep_for(20ms);
        }
    });

    int status = 0;
    std::size_t ready_answers = 1;
    for (std::string line; std::getline(std::cin, line);) {
        if (!touch || (line != "suspend" && line != "resume")) continue;
        touch->suspend_touch(line == "suspend");
        server->wake();
        // The server sends its ready message after the suspend or resume: its answer tells it was read.
        ++ready_answers;
        if (!touch->wait_ready_answers(ready_answers, 60s)) {
            say("error the client did not answer the ready message after " + line);
            status = 1;
            break;
        }
        say(line == "suspend" ? "suspended" : "resumed");
    }
    done.store(true);
    reporter.join();
    return status;
}
