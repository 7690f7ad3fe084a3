/*
 * Tracks one connection's clipboard exchange between the server's messages and the program's own
 * commands. Server messages enter through the server_ calls, update the lock and request tables
 * and go on to the backend; commands enter through handle(), which checks readiness and negotiated
 * flags before writing to the wire. Requests for the offered file list are the exception, answered
 * here without the backend. server_capabilities() has to come before monitor_ready(), which opens
 * the channel for handle(). sweep() needs calling regularly, since nothing else ends an idle lock
 * or a file request that got no reply.
 */
#include "rdp/clipboard_channel.hpp"

#include <chrono>

#include "logging/log.hpp"
#include "rdp/clipboard_files.hpp"
#include "rdp/log_targets.hpp"

namespace quorv::rdp {

namespace {

constexpr std::string_view kDriverTarget = "quorv_lib::rdp";

}  // namespace

std::uint64_t clipboard_clock_ms() {
    // Initialised once, on the first call, even with several threads. The steady clock keeps a
    // change of the system time from expiring locks early or holding them too long.
    static const auto start = std::chrono::steady_clock::now();
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
            .count());
}

// Takes sole ownership of the backend and the wire. A clock passed in must never run backwards:
// ages are unsigned differences, so a step back would wrap to a huge number and expire everything
// at the next sweep.
ClipboardChannel::ClipboardChannel(std::unique_ptr<ClipboardBackend> backend,
                                   std::unique_ptr<ClipboardWire> wire, std::string log_id,
                                   ClipboardLimits limits, std::function<std::uint64_t()> clock)
    : backend_(std::move(backend)),
      wire_(std::move(wire)),
      log_id_(std::move(log_id)),
      limits_(limits),
      clock_(std::move(clock)) {}

bool ClipboardChannel::ready() const {
    std::lock_guard lock(mutex_);
    return ready_;
}

std::uint32_t ClipboardChannel::negotiated() const {
    std::lock_guard lock(mutex_);
    return negotiated_;
}

// Reads ready_ without locking, so the caller must already hold mutex_. Calling ready() here
// instead would lock the same non-recursive mutex twice.
Status ClipboardChannel::need_ready(std::string_view what) const {
    if (ready_) return ok_status();
    return make_error(Errc::unavailable, "the clipboard channel is not ready to " + std::string(what));
}

void ClipboardChannel::server_capabilities(std::uint32_t general_flags) {
    std::lock_guard lock(mutex_);
    server_flags_ = general_flags;
}

// Completes the start. The backend is called with mutex_ held, here and throughout the class,
// which is why it must not call back into the channel: that would deadlock.
Status ClipboardChannel::monitor_ready() {
    std::lock_guard lock(mutex_);
    const std::uint32_t ours = backend_->client_capabilities();
    // Only flags both sides set survive. With 0x14 from the server and 0x04 from us the result is
    // 0x04: file contents are streamed, locks are not used. If no server flags were stored before,
    // the result is 0.
    negotiated_ = server_flags_ & ours;
    QUORV_CHECK(wire_->capabilities(ours));
    QUORV_CHECK(wire_->temporary_folder(backend_->temporary_folder()));
    // Set only after both sends went through, so a failed start leaves the channel refusing
    // commands. The backend learns the flags before it hears that the channel is ready.
    ready_ = true;
    backend_->on_negotiated(negotiated_);
    backend_->on_ready();
    return ok_status();
}

Status ClipboardChannel::server_format_list(std::vector<ClipboardFormat> formats) {
    std::lock_guard lock(mutex_);
    QUORV_CHECK(wire_->format_list_response(true));
    // A new list replaces the data our locks were taken on. They are only marked here, not
    // released, because file transfers from the old list may still be running; sweep() lets them
    // go once they fall idle or grow too old.
    for (auto& [id, held] : held_locks_) held.current = false;
    // Forget the id from the previous list first, as the server may use another one now or offer
    // no files at all. The first format with the matching name wins.
    server_file_format_.reset();
    for (const auto& f : formats) {
        if (f.name && *f.name == kFileGroupDescriptorW) {
            server_file_format_ = f.id;
            break;
        }
    }
    backend_->on_remote_formats(std::move(formats));
    return ok_status();
}

Status ClipboardChannel::server_format_data_request(std::uint32_t format_id) {
    std::lock_guard lock(mutex_);
    // The id alone is not enough: after a later AnnounceFormats the file list is no longer on
    // offer, and the same id then goes to the backend like any other.
    if (format_id == kOfferedFileFormatId && files_announced_) {
        auto data = encode_file_group(offered_);
        if (!data) {
            QLOG_WARN(kCliprdrLog, "RDP {}: the offered file list cannot be sent: {}", log_id_,
                      data.message());
            // The server is waiting for an answer, so a list that cannot be encoded is answered
            // with an error and not with silence.
            return wire_->format_data_response(FormatDataResponse{{}, true});
        }
        return wire_->format_data_response(FormatDataResponse{std::move(*data), false});
    }
    backend_->on_data_requested(format_id);
    return ok_status();
}

void ClipboardChannel::server_format_data_response(FormatDataResponse response) {
    std::lock_guard lock(mutex_);
    // The response names no format, so the remembered request decides whether the bytes are a file
    // list. Both values are taken and cleared up front so that they cannot be applied to a later
    // response.
    const std::optional<std::uint32_t> requested = pending_request_;
    const std::optional<std::uint32_t> lock_id = pending_lock_;
    pending_request_.reset();
    pending_lock_.reset();
    if (requested && server_file_format_ && *requested == *server_file_format_ && !response.error) {
        auto files = decode_file_group(response.data);
        if (files) {
            backend_->on_remote_files(lock_id, std::move(*files));
            return;
        }
        QLOG_WARN(kCliprdrLog, "RDP {}: the server's file list is unreadable: {}", log_id_, files.message());
        // An unreadable list still reaches the backend, as a failed data response, so that its
        // request is answered.
        response = FormatDataResponse{{}, true};
    }
    backend_->on_remote_data(std::move(response));
}

void ClipboardChannel::server_file_contents_request(FileContentsRequest request) {
    std::lock_guard lock(mutex_);
    // Without locking negotiated the field carries nothing (xrdp sends 0): it names no lock.
    if (!(negotiated_ & kCapCanLock)) request.clip_data_id.reset();
    if (request.clip_data_id) {
        // Each request restarts the idle time of the lock it names. An id that is not tracked
        // changes nothing here, and the request is still passed on.
        if (auto it = offered_locks_.find(*request.clip_data_id); it != offered_locks_.end())
            it->second.last_request = clock_();
    }
    backend_->on_file_contents_requested(request);
}

void ClipboardChannel::server_file_contents_response(FileContentsResponse response) {
    std::lock_guard lock(mutex_);
    // A reply counts as activity on the lock its request was sent under, so a long transfer keeps
    // its lock. A reply whose stream is no longer tracked, for example after a timeout, is still
    // handed to the backend.
    if (auto it = requests_.find(response.stream_id); it != requests_.end()) {
        if (const auto& lock_id = it->second.second) {
            if (auto held = held_locks_.find(*lock_id); held != held_locks_.end())
                held->second.last_activity = clock_();
        }
        requests_.erase(it);
    }
    backend_->on_remote_file_contents(std::move(response));
}

void ClipboardChannel::server_lock(std::uint32_t clip_data_id) {
    std::lock_guard lock(mutex_);
    // Locking an id already in the table evicts nothing and just restarts its time. With 256 locks
    // held, a 257th id pushes one out; on equal times the lowest id goes, because the comparison
    // is strict and the map is ordered by id.
    if (!offered_locks_.contains(clip_data_id) && offered_locks_.size() >= kMaxServerLocks) {
        // A server that locks list after list without letting go: the lock it used longest ago ends
        // as an idle one does.
        auto oldest = offered_locks_.begin();
        for (auto it = offered_locks_.begin(); it != offered_locks_.end(); ++it)
            if (it->second.last_request < oldest->second.last_request) oldest = it;
        // Copied before the erase, which invalidates the iterator.
        const std::uint32_t dropped = oldest->first;
        offered_locks_.erase(oldest);
        QLOG_WARN(kCliprdrLog,
                  "RDP {}: the server holds {} locks on our file lists; lock clip_data_id={} dropped",
                  log_id_, kMaxServerLocks, dropped);
        backend_->on_unlocked(dropped);
    }
    offered_locks_[clip_data_id] = OfferedLock{clock_()};
    backend_->on_locked(clip_data_id);
}

std::size_t ClipboardChannel::server_lock_count() const {
    std::lock_guard lock(mutex_);
    return offered_locks_.size();
}

void ClipboardChannel::server_unlock(std::uint32_t clip_data_id) {
    std::lock_guard lock(mutex_);
    offered_locks_.erase(clip_data_id);
    // Passed on even for an id that was already dropped, so the backend may hear of the same
    // unlock twice.
    backend_->on_unlocked(clip_data_id);
}

Status ClipboardChannel::handle(ClipboardCommand command) {
    std::lock_guard lock(mutex_);
    // The visitor takes the alternative by non-const reference so that a file list can be moved
    // out of the command.
    return std::visit(
        [this](auto& c) -> Status {
            using C = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<C, clipboard::AnnounceFormats>) {
                if (!ready_) {
                    // The channel announces the local clipboard itself once it is ready.
                    QLOG_DEBUG(kCliprdrLog, "RDP {}: format list before the channel is ready, not sent",
                               log_id_);
                    return ok_status();
                }
                // From here on a request for the file format id is no longer answered from
                // offered_.
                files_announced_ = false;
                return wire_->format_list(c.formats);
            } else if constexpr (std::is_same_v<C, clipboard::SendFormatData>) {
                QUORV_CHECK(need_ready("answer a data request"));
                return wire_->format_data_response(c.response);
            } else if constexpr (std::is_same_v<C, clipboard::RequestPaste>) {
                QUORV_CHECK(need_ready("paste"));
                // Cleared first so that a text paste after a file paste does not carry the older
                // lock along.
                pending_lock_.reset();
                if (server_file_format_ && c.format_id == *server_file_format_ &&
                    (negotiated_ & kCapCanLock)) {
                    const std::uint32_t id = next_clip_data_id_++;
                    // The lock goes out before the data request, so it is in place when the server
                    // is asked for its file list. Each file paste takes a fresh id: 1, then 2, and
                    // so on. The lock is recorded only once it was sent.
                    QUORV_CHECK(wire_->lock(id));
                    const std::uint64_t now = clock_();
                    held_locks_[id] = HeldLock{now, now, true};
                    pending_lock_ = id;
                }
                pending_request_ = c.format_id;
                return wire_->format_data_request(c.format_id);
            } else if constexpr (std::is_same_v<C, clipboard::RequestFileContents>) {
                QUORV_CHECK(need_ready("fetch file contents"));
                if (!(negotiated_ & kCapStreamFileClip))
                    return make_error(Errc::unavailable, "the server does not stream file contents");
                const std::uint64_t now = clock_();
                // Keyed by stream id, so reusing an id that is still in flight replaces its time
                // and lock.
                requests_[c.request.stream_id] = {now, c.request.clip_data_id};
                if (c.request.clip_data_id) {
                    if (auto it = held_locks_.find(*c.request.clip_data_id); it != held_locks_.end())
                        it->second.last_activity = now;
                }
                return wire_->file_contents_request(c.request);
            } else if constexpr (std::is_same_v<C, clipboard::SendFileContents>) {
                QUORV_CHECK(need_ready("send file contents"));
                return wire_->file_contents_response(c.response);
            } else if constexpr (std::is_same_v<C, clipboard::AnnounceFiles>) {
                QUORV_CHECK(need_ready("offer files"));
                if (!(negotiated_ & kCapStreamFileClip))
                    return make_error(Errc::unavailable, "the server does not take files on the clipboard");
                // Stored before the announcement goes out, because the server's request for the
                // list is answered from here.
                offered_ = std::move(c.files);
                files_announced_ = true;
                return wire_->format_list(
                    {ClipboardFormat{kOfferedFileFormatId, std::string(kFileGroupDescriptorW)}});
            } else {
                // Takes whichever alternative the branches above leave over; it must have a text
                // member. The error is logged and does not fail the channel.
                QLOG_ERROR(kDriverTarget, "Clipboard backend error: {}", c.text);
                return ok_status();
            }
        },
        command);
}

Status ClipboardChannel::sweep() {
    std::lock_guard lock(mutex_);
    const std::uint64_t now = clock_();
    std::vector<std::uint32_t> released;
    for (const auto& [id, held] : held_locks_) {
        // Locks on the server's present list do not expire, however old they are.
        if (held.current) continue;
        const std::uint64_t idle = now - held.last_activity;
        const std::uint64_t age = now - held.taken;
        // Example with the default limits: last used at 10,000 and swept at 70,000, the lock is
        // 60,000 ms idle and goes. One taken at 0 and used at 7,190,000 is only 10,000 ms idle at
        // 7,200,000, but has reached its lifetime and goes too.
        if (idle >= limits_.lock_inactivity_ms) {
            QLOG_DEBUG(kCliprdrLog, "Lock inactive, sending Unlock PDU clip_data_id={} inactive_secs={}", id,
                       idle / 1000);
            released.push_back(id);
        } else if (age >= limits_.lock_lifetime_ms) {
            QLOG_WARN(kCliprdrLog,
                      "Lock exceeded maximum lifetime, forcing cleanup clip_data_id={} lifetime_secs={}", id,
                      age / 1000);
            released.push_back(id);
        } else {
            QLOG_DEBUG(kCliprdrLog,
                       "Expired lock still within timeout window clip_data_id={} time_since_activity_secs={} "
                       "total_lifetime_secs={}",
                       id, idle / 1000, age / 1000);
        }
    }
    // Erasing waits until the loop over the map is done. Each id is forgotten before its unlock is
    // sent; if that send fails the sweep ends there, and the remaining ids stay tracked for the
    // next one.
    for (std::uint32_t id : released) {
        held_locks_.erase(id);
        QLOG_DEBUG(kCliprdrLog, "Removed expired lock from tracking clip_data_id={}", id);
        QUORV_CHECK(wire_->unlock(id));
        if (pending_lock_ == id) pending_lock_.reset();
    }
    if (!released.empty())
        QLOG_DEBUG(kCliprdrLog, "Automatic lock cleanup completed count={}", released.size());

    std::vector<std::uint32_t> stale;
    for (const auto& [stream, sent] : requests_)
        if (now - sent.first >= limits_.file_contents_ms) stale.push_back(stream);
    for (std::uint32_t stream : stale) {
        requests_.erase(stream);
        QLOG_WARN(kCliprdrLog,
                  "File contents request timed out, sending synthetic error to backend stream_id={} "
                  "timeout_secs={}",
                  stream, limits_.file_contents_ms / 1000);
        // Stands in for the missing reply, so that the backend is not left waiting on this stream.
        backend_->on_remote_file_contents(FileContentsResponse{stream, {}, true});
    }
    if (!stale.empty())
        QLOG_DEBUG(kCliprdrLog, "Stale file contents request cleanup completed count={}", stale.size());

    // The idle time of a server's lock starts when it is taken, so one that is never used ends as
    // well. Only the backend is told; nothing is sent to the server.
    std::vector<std::uint32_t> idle_lists;
    for (const auto& [id, offered] : offered_locks_)
        if (now - offered.last_request >= limits_.file_contents_ms) idle_lists.push_back(id);
    for (std::uint32_t id : idle_lists) {
        offered_locks_.erase(id);
        QLOG_WARN(
            kCliprdrLog,
            "Locked file list timed out due to upload inactivity, sending unlock to backend clip_data_id={} "
            "timeout_secs={}",
            id, limits_.file_contents_ms / 1000);
        backend_->on_unlocked(id);
    }
    if (!idle_lists.empty())
        QLOG_DEBUG(kCliprdrLog, "Upload inactivity cleanup completed count={}", idle_lists.size());
    return ok_status();
}

}  // namespace quorv::rdp
