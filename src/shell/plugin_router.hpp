// The shell's own plug-in commands ("plugin:dialog|open", "plugin:event|emit", ...), which are not
// in the application's command table. The native host adds handlers for what it can serve; a
// command without a handler is rejected with a sentence that lets the page use its own fallback.
#pragma once

#include <boost/json/object.hpp>

#include <functional>
#include <map>
#include <memory>
#include <shared_mutex>
#include <string>
#include <string_view>

#include "dispatch/call.hpp"

namespace quorv::shell {

struct PluginCall {
    std::string key;     // "plugin:<plug-in>|<command>"
    std::string window;  // label of the calling window
    boost::json::object args;
    std::shared_ptr<dispatch::ShellContext> shell;
    dispatch::CallResponder responder;
};

// Runs on the thread that delivers the call; answers through call.responder (now or later).
using PluginHandler = std::function<void(PluginCall& call)>;

class PluginRouter {
  public:
    explicit PluginRouter(bool headless) : headless_(headless) {}

    // Adds or replaces the handler of one key.
    void add(std::string key, PluginHandler handler);
    bool has(std::string_view key) const;
    void set_headless(bool headless);

    // Runs the handler of call.key, or rejects the call with the sentence for a missing one.
    void route(PluginCall& call) const;

    // The sentence for a plug-in command that has no handler.
    std::string unavailable_sentence(std::string_view key) const;

  private:
    mutable std::shared_mutex mutex_;
    std::map<std::string, std::shared_ptr<PluginHandler>, std::less<>> handlers_;
    bool headless_;
};

}  // namespace quorv::shell
