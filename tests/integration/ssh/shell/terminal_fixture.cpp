/*
 * Starts a real sshd, logs a client in to it and runs a terminal session on that client, with the
 * session's output and events going to the recorder. connect_peer() must have succeeded before
 * open_terminal(), which uses both the client and the sshd without a check. A terminal is made in
 * two steps, opening the channel and then starting the session on it, and an error in either is
 * returned as it is.
 */
#include "terminal_fixture.hpp"

#include "ssh/shell/session_channel.hpp"

namespace quorv::ssh::shell::test {

bool TerminalPeerTest::connect_peer() {
    auto options = testpeers::SshdOptions::root_with_passwords();
    options.extra_lines = {"Subsystem sftp internal-sftp"};
    sshd_ = testpeers::Sshd::start(options);
    client_ = password_login(*sshd_);
    return client_ != nullptr;
}

sshconf::SessionChannelOptions TerminalPeerTest::channel_options() {
    sshconf::SessionChannelOptions options;
    // Zero turns the pacing of keystrokes off, so typed input is sent without added delay.
    options.obscure_keystroke_timing = 0;
    return options;
}

Result<Terminal> TerminalPeerTest::open_terminal(const TerminalSetup& setup) {
    ShellEnv env;
    env.executor = rt_.executor();
    env.runtime = &rt_;
    env.output = recorder_.output();
    env.events = recorder_.events();
    env.page_flow = setup.page_flow;
    TerminalStarter starter(env);

    auto options = std::make_shared<sshconf::SessionOptions>();
    options->session_channel = setup.channel;
    options->forwarding = setup.forwarding;
    auto opened = rt_.block_on(starter.open(*client_, *options, setup.cols, setup.rows, setup.shell));
    if (!opened) return std::move(opened).error();

    flow::SessionStart start;
    start.connection = {setup.id, "127.0.0.1", sshd_->user(), sshd_->port()};
    start.handle = std::make_shared<SharedConnection>(client_);
    start.channel = std::move(opened->channel);
    start.pty = opened->pty;
    start.shell = setup.shell;
    start.terminal.inject_colors = setup.inject_colors;
    start.terminal.show_login_message = setup.show_login_message;
    start.terminal.session_log = setup.session_log;
    start.options = options;
    // The channel is null for a session type that opens none, and the hook is skipped then.
    if (setup.before_start && start.channel) setup.before_start(*start.channel);
    Terminal terminal;
    terminal.pty = opened->pty;
    // Has to be read before the start call below, which moves the channel away.
    terminal.has_channel = start.channel != nullptr;
    auto live = rt_.block_on(starter.start(std::move(start)));
    if (!live) return std::move(live).error();
    terminal.input = command_sender(*live);
    terminal.live = std::move(*live);
    return terminal;
}

}  // namespace quorv::ssh::shell::test
