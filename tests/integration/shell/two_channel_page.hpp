// What the shell's channel tests share: the shell's server on 127.0.0.1 with the given send limits,
// a page on the real /ipc WebSocket that made two stream channels (1 and 2) in one call, and the
// window's connection.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string_view>

#include "dispatch/call.hpp"
#include "runtime/runtime.hpp"
#include "shell/connection.hpp"
#include "shell/server.hpp"
#include "support/temp_home.hpp"
#include "ws_client.hpp"

namespace quorv::shell::testing {

class TwoChannelPage : public ::testing::Test {
  protected:
    // Starts the server and the page; `first` and `second` are the call's argument names of
    // channels 1 and 2 (a desktop channel is "onFrame").
    void open(SendLimits limits, std::string_view first, std::string_view second);

    test::TempHome home;
    runtime::Runtime rt{4, 1};
    std::unique_ptr<Server> server;
    std::unique_ptr<test::WsClient> page;
    std::shared_ptr<dispatch::StreamChannel> channel1;
    std::shared_ptr<dispatch::StreamChannel> channel2;
    std::shared_ptr<Connection> connection;
};

}  // namespace quorv::shell::testing
