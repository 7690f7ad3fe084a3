/*
 * Drives a running container engine over its Unix socket and checks how container output arrives,
 * through logs and through exec. A probe call builds a request, runs it as a coroutine on the
 * probe's own runtime and blocks until the result is there. Both checks create a container, start
 * it, compare its output and remove it, with and without a terminal. Without a terminal the output
 * comes in frames, which demultiplex splits into two streams; with one it is a single plain
 * stream.
 */
#include "engine_smoke.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include "net/url_encode.hpp"
#include "runtime/runtime.hpp"

namespace quorv::containers_test {

namespace asio = boost::asio;
namespace json = boost::json;

struct EngineProbe::Impl {
    // Declared before the client, so the client is destroyed first, while the runtime still
    // exists.
    runtime::Runtime rt{2, 2};
    net::Http1Client client;

    // The lambda keeps its own copy of the path and opens a connection whenever the client needs
    // one. The connection goes to that socket, so the host name here is not used to find the
    // engine.
    explicit Impl(std::string path)
        : client([path]() { return net::connect_unix_socket(path); },
                 {.host = "engine.localhost", .max_idle = 4}) {}

    // Runs `task` on the runtime and waits for its result (in an optional: a Result has no empty
    // state for the future to start from).
    template <class T>
    T run(asio::awaitable<T> task) {
        // The task is a parameter and not a capture: parameters move into the coroutine's frame
        // and live as long as it does.
        auto wrapped = [](asio::awaitable<T> inner) -> asio::awaitable<std::optional<T>> {
            co_return co_await std::move(inner);
        };
        // get() blocks the calling thread and rethrows what the task threw, so call this from
        // outside the runtime's threads.
        return *asio::co_spawn(rt.executor(), wrapped(std::move(task)), asio::use_future).get();
    }
};

EngineProbe::EngineProbe(std::filesystem::path socket_path)
    : impl_(std::make_unique<Impl>(socket_path.string())) {}
// Defined here because unique_ptr needs the complete Impl to delete it.
EngineProbe::~EngineProbe() = default;

std::size_t EngineProbe::idle_count() const {
    return impl_->client.idle_count();
}

Result<EngineProbe::Answer> EngineProbe::call(const std::string& method, const std::string& target,
                                              const std::string& body) {
    net::Http1Request request;
    request.method = method;
    request.target = target;
    request.body = body;
    request.limit = std::chrono::seconds(120);
    if (!body.empty()) request.headers.push_back({"Content-Type", "application/json"});
    // The lambda holds the captures, and it lives until this whole expression ends. run() blocks
    // within it, so `this` and `request` outlast the coroutine. A refusal such as 404 still comes
    // back as an Answer with its status, not as an error.
    return impl_->run([this, request]() -> asio::awaitable<Result<Answer>> {
        QUORV_CO_TRY(auto response, co_await impl_->client.send(request));
        Answer answer;
        answer.status = response.status;
        answer.content_type = response.header("Content-Type");
        QUORV_CO_TRY(answer.body, co_await response.body.read_all(16 * 1024 * 1024));
        co_return answer;
    }());
}

// Sends a POST after which the connection becomes a raw stream, and collects the bytes until the
// engine closes it. The command behind it must therefore end by itself.
Result<EngineProbe::Taken> EngineProbe::take_over(const std::string& target, const std::string& body,
                                                  bool ask_upgrade) {
    net::Http1Request request;
    request.method = "POST";
    request.target = target;
    request.headers = {{"Content-Type", "application/json"}};
    if (ask_upgrade) {
        request.headers.push_back({"Connection", "Upgrade"});
        request.headers.push_back({"Upgrade", "tcp"});
    }
    request.body = body;
    request.limit = std::chrono::seconds(120);
    return impl_->run([this, request]() -> asio::awaitable<Result<Taken>> {
        QUORV_CO_TRY(auto up, co_await impl_->client.upgrade(request));
        Taken taken;
        taken.status = up.status;
        taken.content_type = up.header("Content-Type");
        // Output can arrive together with the response head; these bytes come first and would be
        // lost if reading began at the stream.
        taken.bytes = up.leftover;
        if (!up.stream) co_return make_error("the engine refused: " + up.body);
        char buf[4096];
        for (;;) {
            QUORV_CO_TRY(auto n, co_await up.stream->read_some(buf));
            if (n == 0) co_return taken;
            taken.bytes.append(buf, n);
        }
    }());
}

// On bad input this records a test failure and returns a JSON null, on which a caller's at()
// throws.
json::value EngineProbe::json(const std::string& body) {
    boost::system::error_code ec;
    json::value v = json::parse(body, ec);
    if (ec) ADD_FAILURE() << "not JSON: " << body;
    return v;
}

// A frame is an eight-byte header and its payload. Byte 0 is the lane, bytes 4 to 7 the length
// with the highest byte first, and bytes 1 to 3 are ignored. "line1\n" on lane 1 has length 6, so
// the next frame starts 14 bytes on. Lane 2 goes to `err`, 0 and 1 to `out`. A cut or unknown
// frame clears `well_formed` and ends the loop, keeping what was split before it.
Lanes demultiplex(const std::string& framed) {
    Lanes lanes;
    std::size_t at = 0;
    while (at < framed.size()) {
        if (framed.size() - at < 8) {
            lanes.well_formed = false;
            break;
        }
        const auto lane = static_cast<unsigned char>(framed[at]);
        // The casts to unsigned char keep bytes from 128 up from turning negative where char is
        // signed. Bytes 0, 0, 1, 2 give 258.
        const std::size_t length =
            (static_cast<std::size_t>(static_cast<unsigned char>(framed[at + 4])) << 24) |
            (static_cast<std::size_t>(static_cast<unsigned char>(framed[at + 5])) << 16) |
            (static_cast<std::size_t>(static_cast<unsigned char>(framed[at + 6])) << 8) |
            static_cast<std::size_t>(static_cast<unsigned char>(framed[at + 7]));
        // At least eight bytes are known to remain, so the subtraction cannot wrap, and no sum
        // with a huge length can overflow.
        if (lane > 2 || framed.size() - at - 8 < length) {
            lanes.well_formed = false;
            break;
        }
        (lane == 2 ? lanes.err : lanes.out) += framed.substr(at + 8, length);
        // Moves on by eight even for an empty payload, so the loop always ends.
        at += 8 + length;
    }
    return lanes;
}

namespace {

// "{prefix}/{kind}/{id}/{action}" with the id as one encoded segment (no action: without the last
// step).
std::string resource_path(const std::string& prefix, std::string_view kind, std::string_view id,
                          std::string_view action = {}) {
    std::string path = prefix;
    path += '/';
    path += kind;
    path += '/';
    // Encoding keeps a slash inside the id from starting a new path step.
    path += net::encode_path_segment(id);
    if (!action.empty()) {
        path += '/';
        path += action;
    }
    return path;
}

// Creates a container of `image` running `script` without a network; its id.
std::string create(EngineProbe& probe, const std::string& prefix, const std::string& image,
                   const std::string& name, const std::string& script, bool tty = false) {
    json::object spec{{"Image", image},
                      {"Cmd", json::array{"sh", "-c", script}},
                      {"Tty", tty},
                      {"HostConfig", json::object{{"NetworkMode", "none"}}}};
    auto created = probe.call("POST", net::make_target(prefix + "/containers/create", {{"name", name}}),
                              json::serialize(spec));
    // ASSERT macros return without a value and do not fit here, so a failed call is recorded and
    // "" returned; callers stop on the empty id.
    EXPECT_TRUE(created.ok()) << created.message();
    if (!created.ok()) return "";
    EXPECT_EQ(created->status, 201U) << created->body;
    return std::string(EngineProbe::json(created->body).at("Id").as_string());
}

void start(EngineProbe& probe, const std::string& prefix, const std::string& id) {
    // ASSERT leaves this helper alone; the calling check carries on after it.
    auto started = probe.call("POST", resource_path(prefix, "containers", id, "start"));
    ASSERT_TRUE(started.ok()) << started.message();
    EXPECT_EQ(started->status, 204U) << started->body;
}

void remove(EngineProbe& probe, const std::string& prefix, const std::string& id) {
    // `force` removes a container that is still running, as the exec check's is.
    auto removed =
        probe.call("DELETE", net::make_target(resource_path(prefix, "containers", id), {{"force", "true"}}));
    ASSERT_TRUE(removed.ok()) << removed.message();
    EXPECT_TRUE(removed->status == 204U || removed->status == 200U) << removed->body;
}

}  // namespace

// The caller passes the Content-Type it expects of the logs, `framed_type` without a terminal and
// `tty_type` with one.
void check_container_prints_and_logs(EngineProbe& probe, const std::string& prefix, const std::string& image,
                                     const std::optional<std::string>& framed_type,
                                     const std::optional<std::string>& tty_type) {
    for (const bool tty : {false, true}) {
        const std::string id = create(probe, prefix, image, tty ? "quorv-printer-tty" : "quorv-printer",
                                      "for i in 1 2 3; do echo line$i; done; echo oops >&2", tty);
        ASSERT_FALSE(id.empty());
        start(probe, prefix, id);
        // The wait is answered once the container has exited, so the logs read next are complete.
        auto waited = probe.call("POST", resource_path(prefix, "containers", id, "wait"));
        ASSERT_TRUE(waited.ok()) << waited.message();
        ASSERT_EQ(waited->status, 200U) << waited->body;
        EXPECT_EQ(EngineProbe::json(waited->body).at("StatusCode").to_number<int>(), 0);

        auto logs = probe.call("GET", net::make_target(resource_path(prefix, "containers", id, "logs"),
                                                       {{"stdout", "true"}, {"stderr", "true"}}));
        ASSERT_TRUE(logs.ok()) << logs.message();
        ASSERT_EQ(logs->status, 200U) << logs->body;
        EXPECT_EQ(logs->content_type, tty ? tty_type : framed_type);
        if (tty) {
            // A terminal has one output, so stderr joins stdout, and it turns each "\n" into
            // "\r\n".
            EXPECT_EQ(logs->body, "line1\r\nline2\r\nline3\r\noops\r\n");
        } else {
            const Lanes lanes = demultiplex(logs->body);
            EXPECT_TRUE(lanes.well_formed);
            EXPECT_EQ(lanes.out, "line1\nline2\nline3\n");
            EXPECT_EQ(lanes.err, "oops\n");
        }
        remove(probe, prefix, id);
    }
}

void check_exec_streams(EngineProbe& probe, const std::string& prefix, const std::string& exec_prefix,
                        const std::string& image) {
    // Asked to upgrade, the engines answer 101; asked plainly, a 200 that takes the connection over.
    for (const auto& [tty, ask_upgrade] :
         {std::pair{false, true}, {true, true}, {false, false}, {true, false}}) {
        SCOPED_TRACE(tty ? "with a terminal" : "without a terminal");
        SCOPED_TRACE(ask_upgrade ? "upgrade asked for" : "no upgrade asked for");
        // The sleep keeps the container running, because a command cannot be executed in one that
        // has exited.
        const std::string id =
            create(probe, prefix, image, tty ? "quorv-exec-tty" : "quorv-exec", "sleep 600", tty);
        ASSERT_FALSE(id.empty());
        start(probe, prefix, id);
        json::object spec{{"AttachStdout", true},
                          {"AttachStderr", true},
                          {"Tty", tty},
                          {"Cmd", json::array{"sh", "-c", "echo out; echo err >&2"}}};
        auto made =
            probe.call("POST", resource_path(exec_prefix, "containers", id, "exec"), json::serialize(spec));
        ASSERT_TRUE(made.ok()) << made.message();
        ASSERT_EQ(made->status, 201U) << made->body;
        const std::string exec_id(EngineProbe::json(made->body).at("Id").as_string());

        // `Detach` false sends the output over this connection, and `Tty` repeats what the exec
        // was created with.
        auto taken =
            probe.take_over(resource_path(exec_prefix, "exec", exec_id, "start"),
                            json::serialize(json::object{{"Detach", false}, {"Tty", tty}}), ask_upgrade);
        ASSERT_TRUE(taken.ok()) << taken.message();
        EXPECT_EQ(taken->status, ask_upgrade ? 101U : 200U);
        // Both engines name the stream the same way, framed or not: the exec's own Tty says which.
        EXPECT_EQ(taken->content_type, "application/vnd.docker.raw-stream");
        if (tty) {
            EXPECT_EQ(taken->bytes, "out\r\nerr\r\n");
        } else {
            const Lanes lanes = demultiplex(taken->bytes);
            EXPECT_TRUE(lanes.well_formed);
            EXPECT_EQ(lanes.out, "out\n");
            EXPECT_EQ(lanes.err, "err\n");
        }
        // Four rounds share two names, so a container must be gone before a later round creates
        // its namesake.
        remove(probe, prefix, id);
    }
}

}  // namespace quorv::containers_test
