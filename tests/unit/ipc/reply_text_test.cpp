// A reply the command layer cannot send as UTF-8 text rejects its call with a sentence, so that no
// call stays without an answer.
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>

#include <exception>
#include <optional>
#include <string>

#include "ipc/command_runner.hpp"

namespace quorv {
namespace {

// Runs small command bodies through the ipc wrappers and compares the JSON text a caller would
// get. run_on_loop turns either kind of body, a plain function or a coroutine, into one
// CommandResult, so the test treats both alike. A successful result is compared by its json; a
// failed one goes through a CallResponder first.
struct Named {
    std::string name;
};
BOOST_DESCRIBE_STRUCT(Named, (), (name))

Result<Named> not_utf8_value() {
    return Named{"ab\xff\xfe"};
}
Result<Named> utf8_value() {
    // The zero byte is appended as a string of length one, because a zero inside the literal would
    // end the conversion from a C string.
    return Named{"a\xE2\x86\x92" + std::string(1, '\0')};
}
boost::asio::awaitable<Result<Named>> not_utf8_task() {
    co_return Named{"\xc3"};
}
Result<void> not_utf8_error() {
    // The stray byte sits in the error's sentence, which must still arrive: FF becomes U+FFFD, the
    // bytes EF BF BD.
    return make_error("no such table: t\xff");
}

dispatch::CommandResult run_on_loop(
    dispatch::CommandResult (*inline_body)(dispatch::FrontendCall&),
    boost::asio::awaitable<dispatch::CommandResult> (*task)(dispatch::FrontendCall&)) {
    dispatch::FrontendCall call;
    call.name = "probe";
    if (inline_body != nullptr) return inline_body(call);
    boost::asio::io_context io;
    std::optional<dispatch::CommandResult> done;
    // On an exception co_spawn hands its handler a default-constructed value, so the result is
    // wrapped in an optional, which has one. The call is taken by reference and outlives the
    // coroutine, since run() returns first.
    auto held = [](auto body, dispatch::FrontendCall& call)
        -> boost::asio::awaitable<std::optional<dispatch::CommandResult>> { co_return co_await body(call); };
    boost::asio::co_spawn(
        io, held(task, call),
        [&](std::exception_ptr, std::optional<dispatch::CommandResult> result) { done = std::move(result); });
    io.run();
    // An exception in the task is not rethrown; it leaves done empty and ends here as an error.
    if (!done) return make_error("the task did not finish");
    return std::move(*done);
}

TEST(CommandReplies, AReplyThatIsNotUtf8RejectsItsCallWithASentence) {
    struct Case {
        const char* what;
        dispatch::CommandResult (*inline_body)(dispatch::FrontendCall&);
        boost::asio::awaitable<dispatch::CommandResult> (*task)(dispatch::FrontendCall&);
        bool resolved;
        std::string json;  // the resolved reply, or the rejection's JSON text
    } cases[] = {
        {"inline value", ipc::run_inline<&not_utf8_value>, nullptr, false,
         "\"The reply could not be sent: it holds text that is not valid UTF-8.\""},
        {"task value", nullptr, ipc::run_task<&not_utf8_task>, false,
         "\"The reply could not be sent: it holds text that is not valid UTF-8.\""},
        {"error sentence", ipc::run_inline<&not_utf8_error>, nullptr, false,
         "\"no such table: t\xEF\xBF\xBD\""},
        {"valid value", ipc::run_inline<&utf8_value>, nullptr, true, "{\"name\":\"a\xE2\x86\x92\\u0000\"}"},
    };
    for (const auto& c : cases) {
        dispatch::CommandResult result = run_on_loop(c.inline_body, c.task);
        ASSERT_EQ(result.ok(), c.resolved) << c.what;
        if (result) {
            EXPECT_EQ(result->json, c.json) << c.what;
            continue;
        }
        // What the page receives: the rejection as the responder writes it.
        std::string sent;
        dispatch::CallResponder responder([&](bool, std::string json) { sent = std::move(json); });
        responder.reject(result.error());
        EXPECT_EQ(sent, c.json) << c.what;
    }
}

}  // namespace
}  // namespace quorv
