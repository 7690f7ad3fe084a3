/*
 * Turns an asynchronous question about a certificate into a blocking yes or no for the session
 * thread. The verifier starts a coroutine on the task executor and sleeps on a condition variable
 * until an answer, a stop or the time limit. Both sides share ownership of the answer, since the
 * coroutine may finish after the waiting thread has given up.
 */
#include "ipc/rdp/certificate_question.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include <condition_variable>
#include <mutex>

#include "logging/log.hpp"
#include "rdp/certificate.hpp"
#include "rdp/log_targets.hpp"
#include "rdp/stop_signal.hpp"
#include "ssh/hostkeys/verify.hpp"

namespace quorv::ipc::rdp_cmd {

namespace {

// The answer, handed from the question's task to the waiting session thread.
struct Answer {
    std::mutex mutex;
    std::condition_variable cv;
    std::optional<bool> value;
    void set(bool v) {
        std::lock_guard lock(mutex);
        // The first answer stands: after set(true), a later set(false) changes nothing.
        if (!value) value = v;
        cv.notify_all();
    }
};

}  // namespace

std::shared_ptr<rdp::CertificateVerifier> certificate_question(std::shared_ptr<dispatch::ShellContext> shell,
                                                               std::shared_ptr<state::AppState> state,
                                                               std::string host, std::uint16_t port) {
    return std::make_shared<rdp::CertificateVerifier>(
        [shell = std::move(shell), state = std::move(state), host = std::move(host), port](
            const std::vector<std::uint8_t>& der, const std::string& reason, rdp::StopSignal& stop) {
            QLOG_INFO(quorv::rdp::kRdpLog, "RDP {}:{}: certificate not trusted by the platform ({}); asking",
                      host, port, reason);
            auto answer = std::make_shared<Answer>();
            ssh::hostkeys::HostIdentity identity{host, port, "rdp:" + host + ":" + std::to_string(port),
                                                 rdp::certificate_fingerprint(der), "x509 certificate"};
            boost::asio::co_spawn(
                shell->task_executor(),
                [state, identity = std::move(identity), answer]() mutable -> boost::asio::awaitable<void> {
                    ssh::hostkeys::IdentityCheckContext context;
                    context.store = state->host_identities;
                    context.prompter = state->prompter.get();
                    context.prompt_limit = kCertificateAnswerLimit;
                    auto verdict =
                        co_await ssh::hostkeys::confirm_host_identity(context, std::move(identity));
                    answer->set(verdict.accepted);
                },
                [answer](std::exception_ptr e) {
                    // An exception counts as a refusal, so the session thread need not wait out
                    // the limit.
                    if (e) answer->set(false);
                });
            rdp::ScopedWaker waker(stop, [answer] {
                // Taking the mutex keeps a stop from slipping in between the waiter's check of the
                // condition and its sleep, where the notification would be lost.
                std::lock_guard lock(answer->mutex);
                answer->cv.notify_all();
            });
            std::unique_lock lock(answer->mutex);
            // The condition is tested before sleeping, so an answer that came early is not missed,
            // and spurious wake-ups go back to waiting.
            answer->cv.wait_for(lock, kCertificateAnswerLimit,
                                [&] { return answer->value.has_value() || stop.raised(); });
            // No answer by the limit or the stop means the certificate is refused.
            return answer->value.value_or(false);
        });
}

}  // namespace quorv::ipc::rdp_cmd
