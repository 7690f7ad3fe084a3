// Before the program quits, the main page asks the editor window whether it holds unsaved edits:
// the back end sends the editor page "editor-quit-check" with a fresh request id and waits for its
// replies (editor_quit_reply). The editor page says at once whether it has edits ("clean", or
// "asking" when it has put the Save / Discard / Cancel question to the user), then how the question
// ended ("saved", "discarded", "cancelled", "failed"). The first reply has a deadline; the user's
// own answer has none, but the wait ends with a sentence as soon as the editor window or the page
// that was asked is gone (closed or loaded again), or the page that asked is gone.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/describe/class.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "records/traits.hpp"
#include "runtime/notify.hpp"

namespace quorv::ipc::editor_cmd {

// The question to the editor page, the payload of "editor-quit-check".
struct QuitQuestion {
    std::string request_id;
};
BOOST_DESCRIBE_STRUCT(QuitQuestion, (), (request_id))

// How the check ended: "none" (no editor window), "clean" (no unsaved edits), "saved",
// "discarded", "cancelled" (the user stays) or "failed" (a save failed; the editor said why).
// The quit goes on for "none", "clean", "saved" and "discarded".
struct QuitCheck {
    std::string outcome;
};
BOOST_DESCRIBE_STRUCT(QuitCheck, (), (outcome))

inline constexpr std::string_view kQuitNoPage =
    "The editor window's page is not connected, so its unsaved changes could not be checked.";
inline constexpr std::string_view kQuitNoAnswer =
    "The editor window did not say in time whether it holds unsaved changes.";
inline constexpr std::string_view kQuitWindowGone =
    "The editor window closed or was loaded again before its question about unsaved changes was "
    "answered.";
inline constexpr std::string_view kQuitAskerGone = "The page that asked the editor window has gone.";
inline constexpr std::string_view kQuitTooMany = "Too many questions to the editor window are open.";
inline constexpr std::string_view kQuitNotOpen = "This question of the editor window is no longer open.";

// What the check needs of the editor window and of the calling page.
class EditorPeer {
  public:
    virtual ~EditorPeer() = default;
    virtual bool window_open() = 0;
    // The number of the editor window's page; 0 while none is connected.
    virtual std::uint64_t page() = 0;
    // Sends "editor-quit-check" with this id to the editor page.
    virtual Status send_question(const QuitQuestion& question) = 0;
    // Shows the editor window and gives it the focus: its page is asking the user.
    virtual boost::asio::awaitable<void> bring_forward() = 0;
    // True once the page that asked has gone: no one would receive the outcome.
    virtual bool asker_gone() = 0;
};

// The open questions to the editor page (a slot of the application state). Each has at most a few
// replies queued; at most kMaxOpen are open at once.
class EditorQuitQuestions {
  public:
    static constexpr std::size_t kMaxOpen = 4;
    static constexpr std::size_t kMaxReplies = 4;

    struct Limits {
        // For the editor page's first reply.
        std::chrono::steady_clock::duration first_reply = std::chrono::seconds(5);
        // How often the wait for the user's answer looks whether the editor is still there.
        std::chrono::steady_clock::duration look_again = std::chrono::milliseconds(250);
    };

    Limits limits() const;
    void set_limits(Limits limits);  // for tests

    // A reply of the editor page: a state named above. Refused with a sentence for an id that is
    // not open, another state, or a question that has had its replies.
    Status reply(std::string_view request_id, std::string_view state);

    // Asks the editor page through `peer` under a fresh request id and waits as described above.
    boost::asio::awaitable<Result<QuitCheck>> ask(EditorPeer& peer);

    std::size_t open_count() const;

  private:
    struct Exchange {
        std::mutex mutex;
        std::deque<std::string> replies;
        runtime::Notify ready;
    };
    static boost::asio::awaitable<std::string> next_reply(std::shared_ptr<Exchange> exchange);
    void withdraw(const std::string& request_id);

    mutable std::mutex mutex_;
    Limits limits_;
    std::uint64_t asked_ = 0;
    std::map<std::string, std::shared_ptr<Exchange>, std::less<>> open_;
};

}  // namespace quorv::ipc::editor_cmd

template <>
struct quorv::records::record_traits<quorv::ipc::editor_cmd::QuitQuestion> {
    static constexpr std::string_view name = "EditorQuitQuestion";
    static constexpr records::rename keys[] = {{"request_id", "requestId"}};
};

template <>
struct quorv::records::record_traits<quorv::ipc::editor_cmd::QuitCheck> {
    static constexpr std::string_view name = "EditorQuitCheck";
};
