/*
 * Builds the starting state for the channel tests: it starts the server, connects a page with that
 * server's own cookie and has one call name both channels. The fixture then holds the server's
 * channel and connection objects, so a test can drive the server side while reading the page side.
 */
#include "two_channel_page.hpp"

#include <string>
#include <utility>

#include "ipc/dispatcher.hpp"
#include "state/app_state.hpp"

namespace quorv::shell::testing {

void TwoChannelPage::open(SendLimits limits, std::string_view first, std::string_view second) {
    ServerOptions options;
    options.limits = limits;
    options.dispatch = [](dispatch::FrontendCall call) { return ipc::invoke_dispatch(std::move(call)); };
    server = std::make_unique<Server>(rt.executor(), AssetTable(embedded_assets()), std::move(options));
    server->context()->set_app_state(state::AppState::create(home.data_dir()));
    ASSERT_TRUE(server->listen(home.data_dir() / "shell-port"));
    test::UpgradeRequest request;
    request.target = "/ipc?window=main";
    request.cookie = server->policy().cookie_name() + "=" + server->policy().token().hex();
    page = std::make_unique<test::WsClient>(server->port(), request);
    ASSERT_TRUE(page->open());
    const std::string channels = "{\"" + std::string(first) + "\":{\"__channel\":1},\"" +
                                 std::string(second) + "\":{\"__channel\":2}}";
    (void)page->call(1, "no_such_command", channels);
    // call() returns once the reply to id 1 is read, so the server has already handled the frame
    // naming both channels.
    channel1 = server->context()->stream_channel("main", 1);
    channel2 = server->context()->stream_channel("main", 2);
    connection = server->context()->hub().find("main");
    // A failed ASSERT leaves only open(); the calling test runs on unless it checks for a fatal
    // failure.
    ASSERT_TRUE(channel1 && channel2 && connection);
}

}  // namespace quorv::shell::testing
