/*
 * Drives the clipboard channel from both ends, as the server through its server_* methods and as
 * the local side through handle, and checks which messages come out. The two fakes write what
 * passes them as lines into a shared Trace, one list for the server and one for the backend, so a
 * comparison of a list also checks the order. Time is a number held by the rig and moved on by the
 * tests, so timeouts run without sleeping. Most tests call ready first, which negotiates and then
 * empties both lists. The last test uses the session wrapper and its command queue instead.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "rdp/clipboard_channel.hpp"
#include "rdp/clipboard_files.hpp"
#include "rdp/clipboard_session.hpp"

namespace quorv::rdp {
namespace {

// What went to the server and what reached the backend, as lines.
struct Trace {
    std::vector<std::string> wire;
    std::vector<std::string> backend;
    // While set, every send of FakeWire returns the io error "down" and leaves no line in wire.
    bool fail_wire = false;
    // The newest file contents request that reached the backend, kept whole because its trace line
    // shows only the stream id.
    FileContentsRequest last_request;
};

class FakeWire final : public ClipboardWire {
  public:
    explicit FakeWire(Trace& t) : t_(t) {}
    Status capabilities(std::uint32_t f) override { return put("caps " + std::to_string(f)); }
    Status temporary_folder(const std::string& f) override { return put("temp " + f); }
    Status format_list(const std::vector<ClipboardFormat>& fs) override {
        std::string line = "formats";
        // A named format prints as id:name and one without a name as the bare id, so {13, none}
        // gives "formats 13" and an empty list just "formats".
        for (const auto& f : fs) line += " " + std::to_string(f.id) + (f.name ? ":" + *f.name : "");
        return put(line);
    }
    Status format_list_response(bool ok) override { return put(ok ? "list ok" : "list fail"); }
    Status lock(std::uint32_t id) override { return put("lock " + std::to_string(id)); }
    Status unlock(std::uint32_t id) override { return put("unlock " + std::to_string(id)); }
    Status format_data_request(std::uint32_t id) override { return put("request " + std::to_string(id)); }
    Status format_data_response(const FormatDataResponse& r) override {
        // Kept in full because the trace line tells only the number of bytes, while a test may
        // need to decode them.
        last_data = r;
        return put(r.error ? "data fail" : "data " + std::to_string(r.data.size()));
    }
    Status file_contents_request(const FileContentsRequest& r) override {
        return put("contents? " + std::to_string(r.stream_id));
    }
    Status file_contents_response(const FileContentsResponse& r) override {
        return put("contents " + std::to_string(r.stream_id));
    }
    FormatDataResponse last_data;

  private:
    Status put(std::string line) {
        if (t_.fail_wire) return make_error(Errc::io, "down");
        t_.wire.push_back(std::move(line));
        return ok_status();
    }
    Trace& t_;
};

class FakeBackend final : public ClipboardBackend {
  public:
    explicit FakeBackend(Trace& t) : t_(t) {}
    std::string temporary_folder() const override { return "/run/q"; }
    std::uint32_t client_capabilities() const override { return 0x3E; }
    void on_ready() override { t_.backend.push_back("ready"); }
    void on_negotiated(std::uint32_t f) override { t_.backend.push_back("negotiated " + std::to_string(f)); }
    void on_remote_formats(std::vector<ClipboardFormat> f) override {
        t_.backend.push_back("formats " + std::to_string(f.size()));
    }
    void on_data_requested(std::uint32_t id) override {
        t_.backend.push_back("requested " + std::to_string(id));
    }
    void on_remote_data(FormatDataResponse r) override {
        t_.backend.push_back(r.error ? "data fail" : "data " + std::to_string(r.data.size()));
    }
    void on_file_contents_requested(FileContentsRequest r) override {
        t_.last_request = r;
        t_.backend.push_back("contents? " + std::to_string(r.stream_id));
    }
    void on_remote_file_contents(FileContentsResponse r) override {
        t_.backend.push_back("contents " + std::to_string(r.stream_id) + (r.error ? " fail" : ""));
    }
    void on_locked(std::uint32_t id) override { t_.backend.push_back("locked " + std::to_string(id)); }
    void on_unlocked(std::uint32_t id) override { t_.backend.push_back("unlocked " + std::to_string(id)); }
    void on_remote_files(std::optional<std::uint32_t> id, std::vector<FileDescriptor> f) override {
        // Prints the lock id, or "-" when the list came without one, and then the first name. The
        // list must hold at least one file.
        t_.backend.push_back("files " + (id ? std::to_string(*id) : std::string("-")) + " " + f[0].name);
    }

  private:
    Trace& t_;
};

// Builds a channel over the two fakes. The channel owns the wire after the move, so the raw
// pointer is good only while the channel lives. Both fakes refer to the trace, which is declared
// first and so outlives them. The clock lambda captures this, so a rig has to stay where it was
// built.
struct ChannelRig {
    Trace t;
    std::uint64_t now = 1000;
    FakeWire* wire = nullptr;
    std::unique_ptr<ClipboardChannel> channel;
    ChannelRig() {
        auto w = std::make_unique<FakeWire>(t);
        wire = w.get();
        channel = std::make_unique<ClipboardChannel>(std::make_unique<FakeBackend>(t), std::move(w), "s",
                                                     ClipboardLimits{}, [this] { return now; });
    }
    FileContentsRequest& last_request = t.last_request;
    // Negotiates with the given server flags and then empties both lists, so a test sees only the
    // lines it causes itself. ASSERT_TRUE returns from this helper alone: after a failure the
    // calling test still runs on.
    void ready(std::uint32_t server_flags = 0x3E) {
        channel->server_capabilities(server_flags);
        ASSERT_TRUE(channel->monitor_ready());
        t.wire.clear();
        t.backend.clear();
    }
};

TEST(ClipboardChannel, MonitorReadySendsCapabilitiesAndFolderThenTellsTheBackend) {
    ChannelRig rig;
    rig.channel->server_capabilities(0x06);
    ASSERT_TRUE(rig.channel->monitor_ready());
    // Our own flags go out in full, 0x3E being 62, and not cut down to what the server has. The
    // backend hears 6, the bits of 0x06 that both sides share.
    EXPECT_EQ(rig.t.wire, (std::vector<std::string>{"caps 62", "temp /run/q"}));
    EXPECT_EQ(rig.t.backend, (std::vector<std::string>{"negotiated 6", "ready"}));
}

TEST(ClipboardChannel, BeforeReadyOnlyAFormatListPasses) {
    ChannelRig rig;
    EXPECT_TRUE(rig.channel->handle(clipboard::AnnounceFormats{}));
    // The early list succeeds without a line on the wire, so a caller may announce before the
    // server is ready and need not treat that as an error.
    EXPECT_TRUE(rig.t.wire.empty());
    const ClipboardCommand others[] = {clipboard::SendFormatData{}, clipboard::RequestPaste{13},
                                       clipboard::RequestFileContents{}, clipboard::SendFileContents{},
                                       clipboard::AnnounceFiles{{{"a", {}, {}, {}, 1}}}};
    for (const auto& c : others) EXPECT_FALSE(rig.channel->handle(c));
    // A backend error is accepted at this stage too, so reporting one does not count as a failed
    // command.
    EXPECT_TRUE(rig.channel->handle(clipboard::BackendError{"broken"}));
}

TEST(ClipboardChannel, FilesNeedStreamingFromTheServer) {
    ChannelRig rig;
    // 0x02 lacks the bit for file streaming, so both directions fail: offering our files and
    // asking for the contents of the server's.
    rig.ready(0x02);
    EXPECT_FALSE(rig.channel->handle(clipboard::AnnounceFiles{{{"a", {}, {}, {}, 1}}}));
    EXPECT_FALSE(rig.channel->handle(clipboard::RequestFileContents{{1, 0, kFileContentsRange, 0, 4, {}}}));
}

TEST(ClipboardChannel, TheOfferedListAnswersTheServersRequestItself) {
    ChannelRig rig;
    rig.ready();
    ASSERT_TRUE(rig.channel->handle(clipboard::AnnounceFiles{{{"a.txt", {}, kFileAttributeNormal, {}, 3}}}));
    EXPECT_EQ(rig.t.wire.back(), "formats " + std::to_string(kOfferedFileFormatId) + ":FileGroupDescriptorW");
    ASSERT_TRUE(rig.channel->server_format_data_request(kOfferedFileFormatId));
    // The reply is a 4-byte count and one fixed-size descriptor for each file, here one. The
    // channel builds it from the list it was given, which is why the backend trace stays empty.
    EXPECT_EQ(rig.t.wire.back(), "data " + std::to_string(4 + kFileDescriptorSize));
    EXPECT_EQ(decode_file_group(rig.wire->last_data.data)->at(0).name, "a.txt");
    EXPECT_TRUE(rig.t.backend.empty());
    // Text announced afterwards: the same id is now the backend's question.
    ASSERT_TRUE(rig.channel->handle(clipboard::AnnounceFormats{{{13, std::nullopt}}}));
    ASSERT_TRUE(rig.channel->server_format_data_request(kOfferedFileFormatId));
    EXPECT_EQ(rig.t.backend.back(), "requested " + std::to_string(kOfferedFileFormatId));
}

TEST(ClipboardChannel, PastingServerFilesTakesALockAndHandsOverTheList) {
    ChannelRig rig;
    rig.ready();
    ASSERT_TRUE(
        rig.channel->server_format_list({{13, std::nullopt}, {0xC0AB, std::string("FileGroupDescriptorW")}}));
    EXPECT_EQ(rig.t.wire, (std::vector<std::string>{"list ok"}));
    ASSERT_TRUE(rig.channel->handle(clipboard::RequestPaste{0xC0AB}));
    // 0xC0AB is 49323. The lock goes out ahead of the data request, so the server's list is
    // already held when it is asked for. Its id 1 is the one handed to the backend with the files
    // below.
    EXPECT_EQ(rig.t.wire, (std::vector<std::string>{"list ok", "lock 1", "request 49323"}));
    rig.channel->server_format_data_response({*encode_file_group({{"srv.txt", {}, {}, {}, 5}}), false});
    EXPECT_EQ(rig.t.backend.back(), "files 1 srv.txt");
    // Text needs no lock.
    ASSERT_TRUE(rig.channel->handle(clipboard::RequestPaste{13}));
    EXPECT_EQ(rig.t.wire.back(), "request 13");
    rig.channel->server_format_data_response({{'a', 0, 0, 0}, false});
    EXPECT_EQ(rig.t.backend.back(), "data 4");
}

TEST(ClipboardChannel, SweepReleasesOldLocksByInactivityOrLifetime) {
    // age_ms counts from taking the lock and idle_ms from its last use. The row 7'200'000 / 59'000
    // moves the clock by 7'141'000 before the contents request and by 59'000 after it, so the lock
    // was used recently and goes by age alone. The last row is one millisecond short of both
    // limits.
    struct Case {
        std::uint64_t age_ms;
        std::uint64_t idle_ms;
        bool released;
    };
    const Case cases[] = {
        {59'000, 59'000, false},
        {60'000, 60'000, true},     // inactive
        {7'200'000, 59'000, true},  // too old
        {7'199'999, 59'999, false},
    };
    for (const auto& c : cases) {
        ChannelRig rig;
        rig.ready();
        ASSERT_TRUE(rig.channel->server_format_list({{0xC0AB, std::string("FileGroupDescriptorW")}}));
        ASSERT_TRUE(rig.channel->handle(clipboard::RequestPaste{0xC0AB}));
        // Activity on the lock: a file contents request some time after it was taken.
        rig.now += c.age_ms - c.idle_ms;
        ASSERT_TRUE(
            rig.channel->handle(clipboard::RequestFileContents{{1, 0, kFileContentsRange, 0, 1, 1U}}));
        // Answers the request, so the later sweeps deal with the lock alone and not also with a
        // request still waiting.
        rig.channel->server_file_contents_response({1, {1}, false});
        rig.now += c.idle_ms;
        rig.t.wire.clear();
        ASSERT_TRUE(rig.channel->sweep());
        EXPECT_TRUE(rig.t.wire.empty()) << "a lock of the current clipboard stays";
        ASSERT_TRUE(rig.channel->server_format_list({}));  // a newer server clipboard
        // Drops the "list ok" line caused by the new list, so the comparison sees only what the
        // sweep sends.
        rig.t.wire.clear();
        ASSERT_TRUE(rig.channel->sweep());
        EXPECT_EQ(rig.t.wire, c.released ? std::vector<std::string>{"unlock 1"} : std::vector<std::string>{})
            << c.age_ms << "/" << c.idle_ms;
    }
}

TEST(ClipboardChannel, SweepFailsStaleRequestsAndUnlocksIdleOfferedLists) {
    ChannelRig rig;
    rig.ready();
    ASSERT_TRUE(rig.channel->handle(clipboard::RequestFileContents{{9, 0, kFileContentsRange, 0, 1, {}}}));
    rig.channel->server_lock(4);
    // Counted from the start, our request 9 is made at 0 and the server uses lock 4 at 30'000. At
    // 59'999 nothing is due, at 60'000 request 9 fails, and at 90'000 lock 4 has been idle for
    // 60'000 and is released.
    rig.now += 30'000;
    rig.channel->server_file_contents_request({2, 0, kFileContentsRange, 0, 1, 4U});
    rig.t.backend.clear();
    rig.now += 29'999;
    ASSERT_TRUE(rig.channel->sweep());
    EXPECT_TRUE(rig.t.backend.empty());
    rig.now += 1;
    ASSERT_TRUE(rig.channel->sweep());
    // The timeout reaches the backend as an ordinary contents answer with the error flag set, so
    // whoever waits for stream 9 gets an end.
    EXPECT_EQ(rig.t.backend, (std::vector<std::string>{"contents 9 fail"}));
    rig.now += 30'000;
    ASSERT_TRUE(rig.channel->sweep());
    EXPECT_EQ(rig.t.backend.back(), "unlocked 4");
    // Each is done once.
    rig.t.backend.clear();
    rig.now += 100'000;
    ASSERT_TRUE(rig.channel->sweep());
    EXPECT_TRUE(rig.t.backend.empty());
}

// A server that locks list after list and never lets go holds at most the ceiling of locks: each
// past it ends the one it used longest ago, and the backend lets that one go.
TEST(ClipboardChannel, TheServersLocksOnOurListsHaveACeiling) {
    ChannelRig rig;
    rig.ready();
    for (std::uint32_t id = 1; id <= 100'000; ++id) {
        rig.channel->server_lock(id);
        // The clock reads 1000, 1001 and 1002 as locks 1, 2 and 3 are taken. This use moves lock 1
        // up to 1002, which leaves lock 2 with the oldest time.
        if (id == 3) rig.channel->server_file_contents_request({7, 0, kFileContentsRange, 0, 1, 1U});
        rig.now += 1;
    }
    EXPECT_EQ(rig.channel->server_lock_count(), kMaxServerLocks);
    // Lock 1 was used after lock 2 was taken, so 2 went first.
    const auto first_unlock = std::find_if(rig.t.backend.begin(), rig.t.backend.end(),
                                           [](const std::string& l) { return l.starts_with("unlocked"); });
    ASSERT_NE(first_unlock, rig.t.backend.end());
    EXPECT_EQ(*first_unlock, "unlocked 2");
    // The count compares whole lines, so "unlocked 10" is no match. Its later use only delayed
    // lock 1: it still goes, and just once.
    EXPECT_EQ(std::count(rig.t.backend.begin(), rig.t.backend.end(), "unlocked 1"), 1);
    // Taking a lock the server already holds again drops none.
    rig.t.backend.clear();
    // The channel is at its ceiling here, so counting a repeated id as a new lock would push
    // another one out and add an "unlocked" line.
    rig.channel->server_lock(100'000);
    EXPECT_EQ(rig.t.backend, (std::vector<std::string>{"locked 100000"}));
}

TEST(ClipboardChannel, ALockIdWithoutNegotiatedLockingIsDropped) {
    // The two flag sets differ only in bit 0x10. The request names lock 0, which is a valid id:
    // with locking it arrives as 0 and without it as none, so a test for zero could not replace
    // the optional.
    for (std::uint32_t flags : {0x0EU, 0x1EU}) {
        ChannelRig rig;
        rig.ready(flags);
        rig.channel->server_file_contents_request({3, 0, kFileContentsRange, 0, 4, 0U});
        EXPECT_EQ(rig.t.backend, (std::vector<std::string>{"contents? 3"}));
        EXPECT_EQ(rig.last_request.clip_data_id,
                  flags & kCapCanLock ? std::optional<std::uint32_t>(0) : std::nullopt);
    }
}

TEST(ClipboardChannel, AWireFailureIsTheCommandsFailure) {
    ChannelRig rig;
    rig.ready();
    // Set after ready, because the sends made during negotiation have to succeed.
    rig.t.fail_wire = true;
    auto r = rig.channel->handle(clipboard::AnnounceFormats{{{13, std::nullopt}}});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.message(), "down");
}

TEST(SessionClipboard, WithoutTheChannelCommandsAreDroppedAndTheSessionGoesOn) {
    auto queue = std::make_shared<ClipboardQueue>();
    SessionClipboard session(std::nullopt, queue, "s");
    ASSERT_TRUE(queue->send(clipboard::AnnounceFiles{{{"a", {}, {}, {}, 1}}}));
    ASSERT_TRUE(queue->send(clipboard::RequestPaste{13}));
    // Without a channel, drain takes the commands out and still reports success. Were they left in
    // place, the queue would keep filling; were they errors, a server without a clipboard would
    // end the session.
    EXPECT_TRUE(session.drain());
    EXPECT_FALSE(queue->take());
    // The sweep ticks every 5 seconds whether or not there is a channel.
    EXPECT_EQ(session.tick(10'000), kClipboardSweepMs);
    EXPECT_EQ(session.tick(12'000), 3'000U);
    EXPECT_EQ(session.tick(15'000), kClipboardSweepMs);
    queue->close();
    // After close a send reports failure, so a sender can notice that its commands are no longer
    // taken.
    EXPECT_FALSE(queue->send(clipboard::RequestPaste{13}));
}

}  // namespace
}  // namespace quorv::rdp
