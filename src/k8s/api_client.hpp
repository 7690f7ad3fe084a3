// Our client of the Kubernetes API, on the HTTP/1.1 core: built once per opened cluster from its
// client configuration and shared by every command on it (its connections are reused). Each
// request carries the context's credentials: a bearer token, a token file read at each request, or
// the exec plugin's token, run again once its credential has expired; client certificates go with
// the TLS handshake. Bodies come piece by piece (`send`), or whole and decoded (`get_json`); an
// answer that switches protocols hands its connection over (`upgrade`).
//
// Failures: kind network when no HTTP answer came (the connection could not be made, broke, or
// failed its TLS handshake), the cause alone; a failure status (400 to 599) as
// "{message} ({code})" from the server's Status object, or the body and the HTTP status when the
// body is not one (domain kApiDomain, code the HTTP status); an answer that is not JSON.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/json/value.hpp>

#include <boost/asio/steady_timer.hpp>

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "k8s/client_config.hpp"
#include "k8s/exec_plugin.hpp"
#include "k8s/list_reader.hpp"
#include "k8s/status_answer.hpp"
#include "k8s/transport.hpp"
#include "net/http1_client.hpp"

namespace quorv::k8s {

// The Accept of a metadata-only list.
inline constexpr std::string_view kMetadataListAccept =
    "application/json;as=PartialObjectMetadataList;g=meta.k8s.io;v=v1";

// The largest answer read whole.
inline constexpr std::size_t kMaxAnswer = 512 * 1024 * 1024;
// The largest list answer read as it comes (its bytes are not kept), and the largest failure answer
// of a list.
inline constexpr std::size_t kMaxListAnswer = 1024 * 1024 * 1024;
inline constexpr std::size_t kMaxListRefusal = 1024 * 1024;

// The whole of one call (connection, request, answer read whole), and the wait for the head of a
// streamed answer (a followed log, a command's WebSocket).
inline constexpr std::chrono::seconds kCallLimit{60};
inline constexpr std::string_view kCallTimedOut =
    "The API server did not answer within 60 seconds; nothing more is waited for.";
inline constexpr std::string_view kCallsClosed = "The cluster was closed before its API server answered.";

class ApiClient {
  public:
    // `endpoint` is where connections go (the server itself, or a tunnel's local end). Failure: the
    // client's description (a TLS context that cannot be built).
    static Result<std::shared_ptr<ApiClient>> build(ClientConfig config, Endpoint endpoint);

    ApiClient(ClientConfig config, std::shared_ptr<net::Http1Client> http);

    const ClientConfig& config() const { return config_; }

    // `request.target` is the API path ("/api/v1/pods"); the server's own path goes before it.
    boost::asio::awaitable<Result<net::Http1Response>> send(net::Http1Request request) const;
    boost::asio::awaitable<Result<net::Http1Upgrade>> upgrade(net::Http1Request request) const;
    // GET `path` with `accept` and the whole answer decoded.
    boost::asio::awaitable<Result<boost::json::value>> get_json(
        std::string path, std::string accept = "application/json") const;

    // GET `path` with `accept`, the answer's body handed to `reader` piece by piece as it comes and
    // then finished: the list's items reach the reader's sink one by one.
    boost::asio::awaitable<Status> read_list(std::string path, std::string accept, ListReader& reader) const;

    // GET `path` (Accept application/json) and the answer's text, undecoded.
    boost::asio::awaitable<Result<std::string>> get_text(std::string path) const;

    // `method` `path` with `body` sent as `content_type`; the answer decoded (a failure status is
    // an error as above).
    boost::asio::awaitable<Result<boost::json::value>> send_json(std::string method, std::string path,
                                                                 std::string content_type,
                                                                 std::string body) const;

    // Ends every call of get_json, read_list, get_text and send_json still waiting (kCallsClosed) and
    // refuses later ones: the cluster was closed. Streams that are already running go on.
    void close_calls() const;

  private:
    struct PendingCalls {
        std::mutex mutex;
        bool closed = false;
        std::vector<std::weak_ptr<boost::asio::steady_timer>> waits;
    };
    // `op` within kCallLimit, ended by close_calls.
    template <class T>
    boost::asio::awaitable<Result<T>> bounded(boost::asio::awaitable<Result<T>> op) const;
    boost::asio::awaitable<Result<boost::json::value>> get_json_now(std::string path,
                                                                    std::string accept) const;
    boost::asio::awaitable<Result<std::string>> get_text_now(std::string path) const;
    boost::asio::awaitable<Status> read_list_now(std::string path, std::string accept,
                                                 ListReader& reader) const;
    boost::asio::awaitable<Result<boost::json::value>> send_json_now(std::string method, std::string path,
                                                                     std::string content_type,
                                                                     std::string body) const;

    boost::asio::awaitable<Result<boost::json::value>> read_answer(net::Http1Response response) const;
    boost::asio::awaitable<Result<std::optional<std::string>>> bearer() const;
    boost::asio::awaitable<Status> prepare(net::Http1Request& request) const;

    ClientConfig config_;
    std::shared_ptr<net::Http1Client> http_;
    mutable std::mutex credential_mutex_;
    mutable std::optional<ExecCredential> exec_credential_;
    std::shared_ptr<PendingCalls> pending_ = std::make_shared<PendingCalls>();
};

}  // namespace quorv::k8s
