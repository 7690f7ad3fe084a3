/*
 * Registers two page commands that share one table of found releases. The check command looks for
 * a release off the event executor, stores it under a fresh id and answers with that id; the
 * install command takes the release out again by id, downloads it, and replaces the program file.
 * A check must therefore come first, and each id works for one attempt. Both commands run as
 * detached coroutines that push their slow steps to the blocking pool and answer through a shared
 * responder.
 */
#include "shell/updater_plugin.hpp"

#include <boost/asio/awaitable.hpp>
#include <boost/json/serialize.hpp>

#include <map>
#include <memory>
#include <mutex>

#include "runtime/blocking.hpp"
#include "runtime/spawn.hpp"

namespace quorv::shell {

namespace {

// The releases a check found, by the id handed to the page; a download takes its release out.
class OfferTable {
  public:
    // Ids count up from 1: the first offer is answered with 1, the next with 2. Storing and
    // counting happen under one lock, so two checks at once cannot get the same id.
    std::uint32_t add(update::ReleaseOffer offer) {
        std::lock_guard lock(mutex_);
        offers_.emplace(next_, std::move(offer));
        return next_++;
    }
    // Moves the offer out and erases it, so a repeated request with the same id finds nothing.
    // After a failed download or install the page needs a new check.
    std::optional<update::ReleaseOffer> take(std::uint32_t rid) {
        std::lock_guard lock(mutex_);
        auto it = offers_.find(rid);
        if (it == offers_.end()) return std::nullopt;
        auto offer = std::move(it->second);
        offers_.erase(it);
        return offer;
    }

  private:
    std::mutex mutex_;
    std::map<std::uint32_t, update::ReleaseOffer> offers_;
    std::uint32_t next_ = 1;
};

// Settings and options are written before the handlers are registered and only read afterwards, so
// they need no lock; the table brings its own.
struct Updater {
    update::UpdaterSettings settings;
    update::UpdaterOptions options;
    OfferTable offers;
};

// Reads the channel id from `onEvent.__channel`. A missing field, a wrong type or a number outside
// 32 unsigned bits, such as -1, gives null, and the install then runs without progress events.
std::shared_ptr<dispatch::StreamChannel> event_channel(const PluginCall& call) {
    const auto* arg = call.args.if_contains("onEvent");
    if (arg == nullptr || !arg->is_object()) return nullptr;
    const auto* id = arg->get_object().if_contains("__channel");
    if (id == nullptr || !id->is_number()) return nullptr;
    boost::system::error_code ec;
    auto n = id->to_number<std::uint32_t>(ec);
    return ec ? nullptr : call.shell->stream_channel(call.window, n);
}

using Responder = std::shared_ptr<dispatch::CallResponder>;

boost::asio::awaitable<void> check(std::shared_ptr<Updater> updater, Responder responder) {
    auto found = co_await runtime::run_blocking(
        [&updater] { return update::check_release(updater->settings, updater->options); });
    if (!found) {
        responder->reject(found.error());
    } else if (!*found) {
        responder->resolve_json("null");
    } else {
        // The reply is built after the table has taken the offer, so a copy is kept for it.
        auto reply_offer = **found;
        const auto rid = updater->offers.add(std::move(**found));
        responder->resolve_json(update::to_json(reply_offer, rid));
    }
}

// The offer is taken by value so that it lives in the coroutine's frame, which the by-reference
// lambdas use while the coroutine is suspended.
boost::asio::awaitable<void> download(std::shared_ptr<Updater> updater, update::ReleaseOffer offer,
                                      std::shared_ptr<dispatch::StreamChannel> channel, Responder responder) {
    if (channel) channel->send_json(R"({"event":"Started","data":{"contentLength":null}})");
    auto bytes = co_await runtime::run_blocking(
        [&] { return update::download_release(offer, updater->settings, updater->options); });
    if (!bytes) {
        if (channel) channel->end();
        responder->reject(bytes.error());
        co_return;
    }
    if (channel) {
        // The download arrives as one block, so there is a single progress event with the full
        // size: 5000 bytes give a chunkLength of 5000.
        channel->send_json(R"({"event":"Progress","data":{"chunkLength":)" + std::to_string(bytes->size()) +
                           "}}");
        channel->send_json(R"({"event":"Finished"})");
        channel->end();
    }
    // Downloaded and verified: the program file is replaced whole; the page then asks to restart.
    auto installed = co_await runtime::run_blocking(
        [&] { return update::install_program(*bytes, updater->options.install); });
    // "Finished" covers the download alone; a failed install is reported through the responder,
    // after the channel has ended.
    if (!installed) {
        responder->reject(installed.error());
        co_return;
    }
    responder->resolve_json("null");
}

void answer_failure(const Responder& responder) {
    if (!responder->answered()) responder->reject("The update check failed unexpectedly.");
}

}  // namespace

void install_updater_plugin(PluginRouter& router, update::UpdaterSettings settings,
                            update::UpdaterOptions options) {
    auto updater = std::make_shared<Updater>();
    updater->settings = std::move(settings);
    updater->options = std::move(options);
    router.add("plugin:updater|check", [updater](PluginCall& call) {
        auto responder = std::make_shared<dispatch::CallResponder>(std::move(call.responder));
        runtime::spawn_detached(call.shell->task_executor(), check(updater, responder),
                                [responder](std::exception_ptr) { answer_failure(responder); });
    });
    router.add("plugin:updater|download_and_install", [updater](PluginCall& call) {
        const auto* rid = call.args.if_contains("rid");
        boost::system::error_code ec;
        std::optional<update::ReleaseOffer> offer;
        if (rid != nullptr && rid->is_number()) {
            auto n = rid->to_number<std::uint32_t>(ec);
            if (!ec) offer = updater->offers.take(n);
        }
        if (!offer) {
            call.responder.reject("No update is waiting to be downloaded; check for updates first.");
            return;
        }
        // Moved only once an offer is in hand, since the refusal above still answers through the
        // call's own responder.
        auto responder = std::make_shared<dispatch::CallResponder>(std::move(call.responder));
        runtime::spawn_detached(call.shell->task_executor(),
                                download(updater, std::move(*offer), event_channel(call), responder),
                                [responder](std::exception_ptr) { answer_failure(responder); });
    });
}

}  // namespace quorv::shell
