#include "vault/sync/http_pipe.hpp"

#include <curl/curl.h>
#include <openssl/crypto.h>

#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <boost/system/system_error.hpp>

#include <atomic>
#include <cstring>
#include <mutex>

#include "core/wipe.hpp"
#include "runtime/blocking_job.hpp"
#include "runtime/runtime.hpp"
#include "vault/sync/hrana.hpp"

namespace quorv::vault::sync {

namespace asio = boost::asio;

namespace {

// Reply bodies beyond this are refused rather than held (a vault's rows are far smaller).
constexpr std::size_t kReplyLimit = std::size_t{256} << 20;
// How long a wait for the socket lasts before the abort flag is looked at again (a wake-up ends
// it at once; this only bounds a lost wake-up).
constexpr int kPollMillis = 1000;

bool curl_ready() {
    static const CURLcode code = curl_global_init(CURL_GLOBAL_DEFAULT);
    return code == CURLE_OK;
}

size_t collect(char* data, size_t size, size_t count, void* user) {
    auto* out = static_cast<std::string*>(user);
    const size_t n = size * count;
    if (out->size() + n > kReplyLimit) return 0;  // fails the transfer
    out->append(data, n);
    return n;
}

}  // namespace

struct HttpPipe::Shared {
    CURL* easy = nullptr;
    CURLM* multi = nullptr;
    curl_slist* headers = nullptr;
    std::string bearer;  // "Authorization: Bearer <token>", wiped on release
    std::shared_ptr<const TursoTlsConfig> tls;
    std::mutex busy;  // one transfer at a time

    ~Shared() {
        if (multi != nullptr) curl_multi_cleanup(multi);
        if (easy != nullptr) curl_easy_cleanup(easy);
        // The header copies hold the token too.
        for (curl_slist* h = headers; h != nullptr; h = h->next)
            OPENSSL_cleanse(h->data, std::strlen(h->data));
        if (headers != nullptr) curl_slist_free_all(headers);
        wipe(bearer);
    }
};

namespace {

// One request: run on the blocking pool, awaited by one coroutine that may abandon it.
struct Call {
    std::shared_ptr<HttpPipe::Shared> pipe;
    std::string body;
    std::atomic<bool> abort{false};

    // Filled by the transfer.
    std::string reply;
    long status = 0;
    std::string failure;     // empty when a complete reply came
    bool abandoned = false;  // stopped by cancel()
    char errbuf[CURL_ERROR_SIZE] = {};

    std::mutex mutex;
    bool done = false;
    runtime::BlockingJob waiter;

    void cancel() {
        abort.store(true);
        curl_multi_wakeup(pipe->multi);
    }

    void finish() {
        runtime::BlockingJob w;
        {
            std::lock_guard lock(mutex);
            done = true;
            w = std::move(waiter);
        }
        if (w) w();
    }

    void perform() {
        std::lock_guard busy(pipe->busy);
        if (abort.load()) {
            abandoned = true;
            failure = "the request was abandoned";
            return;
        }
        CURL* easy = pipe->easy;
        CURLM* multi = pipe->multi;
        errbuf[0] = '\0';
        curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errbuf);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, &reply);
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, body.data());
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
        if (curl_multi_add_handle(multi, easy) != CURLM_OK) {
            failure = "the transfer could not start";
            return;
        }
        CURLcode code = CURLE_OK;
        bool finished = false;
        for (;;) {
            int running = 0;
            if (curl_multi_perform(multi, &running) != CURLM_OK) break;
            int left = 0;
            while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
                if (msg->msg == CURLMSG_DONE && msg->easy_handle == easy) {
                    code = msg->data.result;
                    finished = true;
                }
            }
            if (finished || running == 0 || abort.load()) break;
            if (curl_multi_poll(multi, nullptr, 0, kPollMillis, nullptr) != CURLM_OK) break;
            if (abort.load()) break;
        }
        curl_multi_remove_handle(multi, easy);
        curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, nullptr);
        if (!finished) {
            abandoned = abort.load();
            failure = abandoned ? "the request was abandoned" : "the transfer stopped";
            return;
        }
        if (code != CURLE_OK) {
            failure = errbuf[0] != '\0' ? std::string(errbuf) : std::string(curl_easy_strerror(code));
            return;
        }
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    }
};

// The job handed to the blocking pool: it always finishes its call, also when the pool drops it.
struct CallJob {
    std::shared_ptr<Call> call;
    explicit CallJob(std::shared_ptr<Call> c) : call(std::move(c)) {}
    CallJob(CallJob&&) noexcept = default;
    CallJob(const CallJob&) = delete;
    CallJob& operator=(const CallJob&) = delete;
    CallJob& operator=(CallJob&&) = delete;
    ~CallJob() {
        if (call) {
            call->failure = "the request was dropped unrun";
            call->finish();
        }
    }
    void operator()() {
        auto c = std::move(call);
        c->perform();
        c->finish();
    }
};

// Waits for the call; a cancellation of the waiting coroutine aborts the transfer, which then
// finishes promptly.
asio::awaitable<void> await_call(std::shared_ptr<Call> call) {
    // Named, not a temporary of the co_await expression: GCC 12 destroys those twice.
    auto initiate = [call](auto handler) {
        auto slot = asio::get_associated_cancellation_slot(handler);
        if (slot.is_connected()) {
            std::weak_ptr<Call> weak = call;
            slot.assign([weak](asio::cancellation_type) {
                if (auto c = weak.lock()) c->cancel();
            });
        }
        auto executor = asio::get_associated_executor(handler);
        runtime::BlockingJob resume([h = std::move(handler), slot, executor]() mutable {
            asio::post(executor, [h = std::move(h), slot]() mutable {
                if (slot.is_connected()) slot.clear();
                std::move(h)();
            });
        });
        std::unique_lock lock(call->mutex);
        if (!call->done) {
            call->waiter = std::move(resume);
            return;
        }
        lock.unlock();
        resume();
    };
    co_await asio::async_initiate<const asio::use_awaitable_t<>, void()>(std::move(initiate),
                                                                         asio::use_awaitable);
}

}  // namespace

Result<std::unique_ptr<HttpPipe>> HttpPipe::create(RemoteEndpoint endpoint, std::string token,
                                                   std::shared_ptr<const TursoTlsConfig> tls) {
    WipeOnExit wipe_token(token);
    if (!curl_ready()) return http_error("the HTTP library could not start");
    auto shared = std::make_shared<Shared>();
    shared->tls = std::move(tls);
    shared->easy = curl_easy_init();
    shared->multi = curl_multi_init();
    if (shared->easy == nullptr || shared->multi == nullptr)
        return http_error("the HTTP library could not start");
    shared->bearer = "Authorization: Bearer " + token;
    for (const char* header : {shared->bearer.c_str(), "Content-Type: application/json", "Expect:"}) {
        curl_slist* longer = curl_slist_append(shared->headers, header);
        if (longer == nullptr) return http_error("the HTTP library could not start");
        shared->headers = longer;
    }

    CURL* e = shared->easy;
    curl_easy_setopt(e, CURLOPT_URL, endpoint.pipeline.c_str());
    curl_easy_setopt(e, CURLOPT_POST, 1L);
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, shared->headers);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &collect);
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_TCP_NODELAY, 1L);
    curl_easy_setopt(e, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(e, CURLOPT_PROXY, "");    // straight to the service, whatever the environment says
    curl_easy_setopt(e, CURLOPT_VERBOSE, 0L);  // never a trace: it would show the token
    if (!endpoint.plain) {
        // Only the compiled-in roots (and a test root): no bundle or folder of the system.
        curl_easy_setopt(e, CURLOPT_CAINFO, nullptr);
        curl_easy_setopt(e, CURLOPT_CAPATH, nullptr);
        curl_blob roots{const_cast<char*>(shared->tls->roots_pem.data()), shared->tls->roots_pem.size(),
                        CURL_BLOB_NOCOPY};
        if (curl_easy_setopt(e, CURLOPT_CAINFO_BLOB, &roots) != CURLE_OK)
            return http_error("the trusted roots cannot be given to the TLS library");
        curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
        curl_easy_setopt(e, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
        curl_easy_setopt(e, CURLOPT_SSL_EC_CURVES, "X25519:P-256:P-384");
        curl_easy_setopt(e, CURLOPT_SSL_ENABLE_ALPN, 0L);
    }
    return std::unique_ptr<HttpPipe>(new HttpPipe(std::move(shared)));
}

HttpPipe::~HttpPipe() = default;

asio::awaitable<Result<std::string>> HttpPipe::post(std::string body) {
    runtime::Runtime* rt = runtime::Runtime::current();
    if (rt == nullptr) co_return http_error("no runtime to run the request on");
    auto call = std::make_shared<Call>();
    call->pipe = shared_;
    call->body = std::move(body);
    rt->post_blocking(runtime::BlockingJob(CallJob(call)));
    co_await await_call(call);
    // Like every cancelled operation of the runtime: the waiter sees operation_aborted.
    if (call->abandoned) throw boost::system::system_error(asio::error::operation_aborted);
    if (!call->failure.empty()) co_return http_error(call->failure);
    if (call->status >= 200 && call->status < 300) co_return std::move(call->reply);
    if (call->reply.empty()) co_return api_error("HTTP status " + std::to_string(call->status));
    co_return api_error(call->reply);
}

}  // namespace quorv::vault::sync
