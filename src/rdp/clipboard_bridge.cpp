/*
 * Connects a clipboard channel to a worker thread of its own. start_clipboard_bridge prepares a
 * private folder, starts the worker and returns a handle with a sender and a backend factory; the
 * backends turn channel callbacks into messages, which the worker takes from a shared inbox one by
 * one. The lifetime rests on counted senders: once the last one is gone and the inbox is drained,
 * the worker finishes and its thread ends. Nobody joins that thread.
 */
#include "rdp/clipboard_bridge.hpp"

#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

#include "logging/log.hpp"
#include "rdp/clipboard_worker.hpp"
#include "rdp/log_targets.hpp"
#include "rdp/session.hpp"

namespace quorv::rdp {

namespace fs = std::filesystem;

namespace {

// CB_USE_LONG_FORMAT_NAMES, CB_STREAM_FILECLIP_ENABLED, CB_FILECLIP_NO_FILE_PATHS,
// CB_CAN_LOCK_CLIPDATA, CB_HUGE_FILE_SUPPORT_ENABLED
constexpr std::uint32_t kBridgeCapabilities = 0x3E;

// `b` must lie between 1 and 63: with 0 the right shift would be by 64, which is undefined.
std::uint64_t rotl(std::uint64_t x, int b) {
    return (x << b) | (x >> (64 - b));
}

// The order of the steps is part of the hash. Changing it changes the results, and with them the
// session folder names.
void sip_round(std::uint64_t& v0, std::uint64_t& v1, std::uint64_t& v2, std::uint64_t& v3) {
    v0 += v1;
    v1 = rotl(v1, 13);
    v1 ^= v0;
    v0 = rotl(v0, 32);
    v2 += v3;
    v3 = rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = rotl(v1, 17);
    v1 ^= v2;
    v2 = rotl(v2, 32);
}

// A folder only this user can enter: created 0700 when missing; an existing one must be a real
// folder of ours that nobody else can enter.
Status private_folder(const fs::path& path) {
    // An existing entry is no error yet; the checks below decide whether it will do.
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        return make_error(Errc::io, std::error_code(errno, std::generic_category()).message());
    struct stat st {};
    // lstat doesn't follow links, so a symbolic link under this name fails the folder test instead
    // of leading to its target.
    if (::lstat(path.c_str(), &st) != 0)
        return make_error(Errc::io, std::error_code(errno, std::generic_category()).message());
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
        return make_error(Errc::refused, "it is not a folder of this user");
    // Any right for group or others triggers the chmod: 0755 & 0077 leaves 0055, so such a folder
    // is reduced to 0700.
    if ((st.st_mode & 0077) != 0 && ::chmod(path.c_str(), 0700) != 0)
        return make_error(Errc::io, std::error_code(errno, std::generic_category()).message());
    return ok_status();
}

fs::path default_root() {
    // A relative or empty value is ignored. The fallback lies in a temp folder that users may
    // share, so its name carries the user id to keep them apart.
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime == '/')
        return fs::path(runtime) / "quorv-rdp-clipboard";
    std::error_code ec;
    fs::path temp = fs::temp_directory_path(ec);
    if (ec) temp = "/tmp";
    return temp / fmt::format("quorv-rdp-clipboard-{}", ::geteuid());
}

}  // namespace

// SipHash with one round per 8-byte word and three closing rounds. The result doesn't depend on
// the machine's byte order, because the words are put together byte by byte.
std::uint64_t siphash13(std::span<const std::uint8_t> data) {
    std::uint64_t v0 = 0x736f6d6570736575ULL;
    std::uint64_t v1 = 0x646f72616e646f6dULL;
    std::uint64_t v2 = 0x6c7967656e657261ULL;
    std::uint64_t v3 = 0x7465646279746573ULL;
    // Length rounded down to full words: 19 bytes give 16, so two words go through the loop and 3
    // bytes remain for the tail.
    const std::size_t whole = data.size() / 8 * 8;
    for (std::size_t i = 0; i < whole; i += 8) {
        std::uint64_t m = 0;
        // Runs from the last byte to the first, which leaves data[i] in the lowest bits.
        for (int k = 7; k >= 0; --k) m = (m << 8) | data[i + k];
        v3 ^= m;
        sip_round(v0, v1, v2, v3);
        v0 ^= m;
    }
    // The top byte holds the length modulo 256, so 300 leaves 44. The tail has at most 7 bytes and
    // fills the bits below without touching it.
    std::uint64_t b = static_cast<std::uint64_t>(data.size()) << 56;
    for (std::size_t k = 0; k < data.size() - whole; ++k)
        b |= static_cast<std::uint64_t>(data[whole + k]) << (8 * k);
    v3 ^= b;
    sip_round(v0, v1, v2, v3);
    v0 ^= b;
    v2 ^= 0xff;
    for (int r = 0; r < 3; ++r) sip_round(v0, v1, v2, v3);
    return v0 ^ v1 ^ v2 ^ v3;
}

std::uint64_t text_hash(std::string_view text) {
    std::vector<std::uint8_t> bytes(text.begin(), text.end());
    // A closing byte that can't occur in UTF-8 text marks the end, so even an empty text hashes
    // one byte.
    bytes.push_back(0xFF);
    return siphash13(bytes);
}

// The worker's inbox: unbounded, many senders; closed once the last sender is gone.
class BridgeInbox {
  public:
    void add_sender() {
        std::lock_guard lock(mutex_);
        ++senders_;
    }
    void remove_sender() {
        std::lock_guard lock(mutex_);
        // Wakes the worker waiting in pop(), which would otherwise never learn that no more
        // messages can come.
        if (--senders_ == 0) cv_.notify_all();
    }
    bool push(BridgeMessage message) {
        std::lock_guard lock(mutex_);
        // Set once the worker has stopped or never started; the message is dropped, and the sender
        // logs it.
        if (ended_) return false;
        queue_.push_back(std::move(message));
        cv_.notify_one();
        return true;
    }
    // The next message; none once every sender is gone and nothing is left.
    std::optional<BridgeMessage> pop() {
        std::unique_lock lock(mutex_);
        // With no sender registered yet this returns at once and ends the inbox, so the senders
        // must exist before the worker's thread starts.
        cv_.wait(lock, [&] { return !queue_.empty() || senders_ == 0; });
        // Messages left by departed senders are still delivered first. Only an empty queue ends
        // the inbox, under the same lock as push(), so no message can slip in afterwards unread.
        if (queue_.empty()) {
            ended_ = true;
            return std::nullopt;
        }
        BridgeMessage m = std::move(queue_.front());
        queue_.pop_front();
        return m;
    }
    void end() {
        std::lock_guard lock(mutex_);
        ended_ = true;
        queue_.clear();
    }

  private:
    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<BridgeMessage> queue_;
    std::size_t senders_ = 0;
    bool ended_ = false;
};

BridgeSender::BridgeSender(std::shared_ptr<BridgeInbox> inbox) : inbox_(std::move(inbox)) {
    if (inbox_) inbox_->add_sender();
}
// Each copy counts as a sender of its own and keeps the worker running until it is released.
BridgeSender::BridgeSender(const BridgeSender& other) : inbox_(other.inbox_) {
    if (inbox_) inbox_->add_sender();
}
BridgeSender& BridgeSender::operator=(const BridgeSender& other) {
    // Without this test a self-assignment would release the inbox and then copy the null left
    // behind.
    if (this != &other) {
        release();
        inbox_ = other.inbox_;
        if (inbox_) inbox_->add_sender();
    }
    return *this;
}
// The count moves along with the pointer: the source is left null, so its destructor takes nothing
// off.
BridgeSender::BridgeSender(BridgeSender&& other) noexcept : inbox_(std::move(other.inbox_)) {}
BridgeSender& BridgeSender::operator=(BridgeSender&& other) noexcept {
    if (this != &other) {
        release();
        inbox_ = std::move(other.inbox_);
    }
    return *this;
}
BridgeSender::~BridgeSender() {
    release();
}
// Clearing the pointer makes a second call harmless, so a sender is never counted off twice.
void BridgeSender::release() {
    if (inbox_) inbox_->remove_sender();
    inbox_.reset();
}
void BridgeSender::send(BridgeMessage message) const {
    if (!inbox_ || !inbox_->push(std::move(message))) QLOG_DEBUG(kClipboardLog, "RDP clipboard: worker gone");
}

namespace {

// The backend of one clipboard channel: every call becomes a message for the worker.
class BridgeBackend final : public ClipboardBackend {
  public:
    BridgeBackend(BridgeSender sender, std::string folder)
        : sender_(std::move(sender)), folder_(std::move(folder)) {}
    std::string temporary_folder() const override { return folder_; }
    std::uint32_t client_capabilities() const override { return kBridgeCapabilities; }
    void on_ready() override { sender_.send(bridge::Ready{}); }
    // Only logged; the worker gets no message about the negotiated flags.
    void on_negotiated(std::uint32_t flags) override {
        QLOG_DEBUG(kClipboardLog, "RDP clipboard: negotiated {:#x}", flags);
    }
    void on_remote_formats(std::vector<ClipboardFormat> formats) override {
        sender_.send(bridge::RemoteFormats{std::move(formats)});
    }
    void on_data_requested(std::uint32_t format_id) override {
        sender_.send(bridge::DataRequested{format_id});
    }
    void on_remote_data(FormatDataResponse response) override {
        sender_.send(bridge::RemoteData{std::move(response)});
    }
    void on_file_contents_requested(FileContentsRequest request) override {
        sender_.send(bridge::FileContentsRequested{request});
    }
    void on_remote_file_contents(FileContentsResponse response) override {
        sender_.send(bridge::RemoteFileContents{std::move(response)});
    }
    void on_locked(std::uint32_t id) override { sender_.send(bridge::Locked{id}); }
    void on_unlocked(std::uint32_t id) override { sender_.send(bridge::Unlocked{id}); }
    void on_remote_files(std::optional<std::uint32_t> id, std::vector<FileDescriptor> files) override {
        sender_.send(bridge::RemoteFiles{id, std::move(files)});
    }

  private:
    BridgeSender sender_;
    std::string folder_;
};

}  // namespace

Result<BridgeHandle> start_clipboard_bridge(const std::string& session_id,
                                            std::shared_ptr<platform::LocalClipboard> clipboard,
                                            std::shared_ptr<ClipboardQueue> driver, BridgeOptions options) {
    const fs::path root = options.temp_root.empty() ? default_root() : options.temp_root;
    // The hash makes 16 hex digits of any session id, so characters such as a slash never reach
    // the path. The same id leads to the same folder again.
    const std::string name = fmt::format(
        "{:016x}",
        siphash13(std::span(reinterpret_cast<const std::uint8_t*>(session_id.data()), session_id.size())));
    const fs::path folder = root / name;
    std::error_code ec;
    // Creates only what lies above the root; a failure isn't examined here because private_folder,
    // which makes a single level, then fails and reports it.
    fs::create_directories(root.parent_path(), ec);
    Status made = private_folder(root);
    // The session's folder is tried only inside a root that passed the check.
    if (made) made = private_folder(folder);
    if (!made)
        QLOG_WARN(kClipboardLog, "RDP {}: no clipboard temp dir at {}: {}", session_id, folder.string(),
                  made.message());

    auto inbox = std::make_shared<BridgeInbox>();
    // Both senders are registered before the thread starts, because a worker that finds no sender
    // stops immediately.
    BridgeSender registry_sender(inbox);
    BridgeSender factory_sender(inbox);
    // Without a private folder nothing is received (a shared one could be read or replaced by others).
    auto worker = std::make_unique<ClipboardWorker>(session_id, made ? folder : fs::path(),
                                                    std::move(clipboard), std::move(driver));
    try {
        // The thread owns the worker and shares the inbox, so both outlive this function.
        std::thread thread([inbox, worker = std::move(worker), session_id]() mutable {
            set_thread_name("rdp-clip-" + session_id);
            while (auto message = inbox->pop()) worker->handle(std::move(*message));
            // Reached when the last sender is gone and the remaining messages have been handled.
            worker->finish();
        });
        thread.detach();
    } catch (const std::system_error& e) {
        // No thread will read the inbox, so it is closed and emptied before the error is returned.
        inbox->end();
        return make_error(Errc::unavailable, e.what());
    }
    const std::string folder_text = folder.string();
    // The factory holds a sender and gives each backend a copy, so the worker runs on while the
    // factory or one of its backends exists, even after the handle's own sender is gone.
    ClipboardBackendFactory factory = [factory_sender, folder_text]() -> std::unique_ptr<ClipboardBackend> {
        return std::make_unique<BridgeBackend>(factory_sender, folder_text);
    };
    return BridgeHandle{std::move(registry_sender), std::move(factory), folder};
}

}  // namespace quorv::rdp
