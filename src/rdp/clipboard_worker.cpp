/*
 * Carries text and files between the local clipboard and the remote one. handle() turns each
 * bridge message into a step, and replies leave as commands through to_driver(). Going out,
 * announce() offers what the local clipboard holds, and later requests are served by index into
 * the offered paths. Coming in, remote_formats() asks for one format; text goes straight to the
 * local clipboard, while files are fetched chunk by chunk into a numbered batch folder and put on
 * the clipboard at the end. last_announced_ links both directions, so that received content is not
 * offered back.
 */
#include "rdp/clipboard_worker.hpp"

#include <fmt/format.h>

#include <sys/stat.h>

#include <algorithm>
#include <system_error>

#include "logging/log.hpp"
#include "rdp/clipboard_files.hpp"
#include "rdp/log_targets.hpp"

namespace quorv::rdp {

namespace fs = std::filesystem;

namespace {

struct LocalContent {
    std::variant<ClipboardSnapshot::Nothing, std::string, std::vector<fs::path>> value;
};

// Files win over text when both are present. A read that yields nothing, or an empty list or
// string, falls through to the next kind and finally to Nothing.
LocalContent read_local(platform::LocalClipboard& clipboard) {
    if (auto files = clipboard.read_files(); files && !files->empty()) return {std::move(*files)};
    if (auto text = clipboard.read_text(); text && !text->empty()) return {std::move(*text)};
    return {ClipboardSnapshot::Nothing{}};
}

// Text is reduced to its hash, files to their paths, so a changed file under the same path still
// compares as equal.
ClipboardSnapshot snapshot_of(const LocalContent& content) {
    if (const auto* t = std::get_if<std::string>(&content.value)) return {text_hash(*t)};
    if (const auto* f = std::get_if<std::vector<fs::path>>(&content.value)) return {*f};
    return {ClipboardSnapshot::Nothing{}};
}

// A file that cannot be examined gets the 1970 time instead of failing the whole offer.
std::uint64_t filetime_of(const fs::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return filetime_from_unix(0, 0);
    return filetime_from_unix(st.st_mtim.tv_sec, static_cast<std::uint32_t>(st.st_mtim.tv_nsec));
}

// Appends the descriptor of `path` (and of everything below a folder) in step with its path.
void collect(const fs::path& path, const std::optional<std::string>& prefix,
             std::vector<FileDescriptor>& files, std::vector<fs::path>& paths) {
    const std::string name = path.filename().string();
    // An entry without a final name part, or whose name is not UTF-8, is left out of the offer,
    // together with everything below it.
    if (name.empty() || !valid_utf8(name)) return;
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    if (ec || !fs::exists(status)) return;
    FileDescriptor d;
    d.name = name;
    d.relative_folder = prefix;
    d.last_write_time = filetime_of(path);
    if (!fs::is_directory(status)) {
        const std::uintmax_t size = fs::file_size(path, ec);
        // Leaves before either list grows. The remote asks for files by their index in `files`,
        // and serve() looks that index up in `paths`, so both must gain entries together.
        if (ec) return;
        d.attributes = kFileAttributeNormal;
        d.size = size;
        files.push_back(std::move(d));
        paths.push_back(path);
        return;
    }
    d.attributes = kFileAttributeDirectory;
    d.size = 0;
    // The folder goes in ahead of its children, so a receiver working in list order can create it
    // first.
    files.push_back(std::move(d));
    paths.push_back(path);
    // Below prefix "a", a folder "b" gives its children the prefix "a\b"; at the top, just "b".
    const std::string child_prefix = prefix ? *prefix + "\\" + name : name;
    std::vector<fs::path> children;
    // An error while listing ends the loop quietly, and the children found so far are still
    // offered.
    for (fs::directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec))
        children.push_back(it->path());
    // Directory order is unspecified; sorting makes the indexes repeatable for the same content.
    std::sort(children.begin(), children.end());
    for (const auto& child : children) collect(child, child_prefix, files, paths);
}

std::string request_text(const FileContentsRequest& r) {
    return fmt::format("{{stream {}, index {}, flags {:#x}, position {}, size {}, lock {}}}", r.stream_id,
                       r.index, r.flags, r.position, r.requested,
                       r.clip_data_id ? std::to_string(*r.clip_data_id) : std::string("none"));
}

}  // namespace

ClipboardWorker::ClipboardWorker(std::string session_id, fs::path folder,
                                 std::shared_ptr<platform::LocalClipboard> clipboard,
                                 std::shared_ptr<ClipboardQueue> driver)
    : id_(std::move(session_id)),
      folder_(std::move(folder)),
      clipboard_(std::move(clipboard)),
      driver_(std::move(driver)) {}

ClipboardWorker::~ClipboardWorker() = default;

// A missing or closed queue means that nobody is left to answer, so the command is dropped and the
// caller carries on.
void ClipboardWorker::to_driver(ClipboardCommand command) {
    if (!driver_ || !driver_->send(std::move(command)))
        QLOG_DEBUG(kClipboardLog, "RDP clipboard: session gone, message dropped");
}

void ClipboardWorker::handle(BridgeMessage message) {
    std::visit(
        [this](auto& m) {
            using M = std::decay_t<decltype(m)>;
            if constexpr (std::is_same_v<M, bridge::Ready>) {
                // Set before announcing, because announce() offers files only once ready_ is true.
                // The call is forced, as an earlier announcement may have recorded the same files
                // while offering nothing.
                ready_ = true;
                announce(true);
            } else if constexpr (std::is_same_v<M, bridge::AnnounceLocal>) {
                announce(m.forced);
            } else if constexpr (std::is_same_v<M, bridge::DataRequested>) {
                data_requested(m.format_id);
            } else if constexpr (std::is_same_v<M, bridge::FileContentsRequested>) {
                file_contents_requested(m.request);
            } else if constexpr (std::is_same_v<M, bridge::RemoteFormats>) {
                remote_formats(m.formats);
            } else if constexpr (std::is_same_v<M, bridge::RemoteData>) {
                remote_data(m.response);
            } else if constexpr (std::is_same_v<M, bridge::RemoteFiles>) {
                remote_files(m.clip_data_id, std::move(m.files));
            } else if constexpr (std::is_same_v<M, bridge::RemoteFileContents>) {
                remote_file_contents(m.response);
            } else if constexpr (std::is_same_v<M, bridge::Locked>) {
                // Stores a copy of the list, so requests naming this lock still find the same
                // files after a later announcement replaces offered_.
                locked_[m.clip_data_id] = offered_;
            } else if constexpr (std::is_same_v<M, bridge::Unlocked>) {
                locked_.erase(m.clip_data_id);
                // The first half of a reader's key is its lock id; open files belonging to the
                // released lock are closed here.
                std::erase_if(readers_, [&](const auto& r) { return r.first.first == m.clip_data_id; });
            }
        },
        message);
}

// Offers the present local content, or an empty format list when there is none. Unless forced,
// content equal to the last snapshot is not offered again.
void ClipboardWorker::announce(bool forced) {
    const LocalContent content = read_local(*clipboard_);
    ClipboardSnapshot snapshot = snapshot_of(content);
    if (!forced && last_announced_ && *last_announced_ == snapshot) return;
    if (std::holds_alternative<std::string>(content.value)) {
        to_driver(clipboard::AnnounceFormats{{ClipboardFormat{kFormatUnicodeText, std::nullopt}}});
    } else if (const auto* list = std::get_if<std::vector<fs::path>>(&content.value); list && ready_) {
        std::vector<FileDescriptor> files;
        std::vector<fs::path> paths;
        for (const auto& p : *list) collect(p, std::nullopt, files, paths);
        offered_ = std::move(paths);
        // Readers are keyed by index, and with a new list the same index can mean another file.
        // Readers of locked lists go too, and serve() reopens them on demand.
        readers_.clear();
        if (!files.empty()) {
            QLOG_INFO(kClipboardLog, "RDP {}: offering {} file(s) to the remote", id_, files.size());
            to_driver(clipboard::AnnounceFiles{std::move(files)});
        } else {
            to_driver(clipboard::AnnounceFormats{});
        }
    } else {
        to_driver(clipboard::AnnounceFormats{});
    }
    // Recorded after each announcement, also when files were held back because the channel was not
    // ready.
    last_announced_ = std::move(snapshot);
}

// Reads the clipboard afresh, so the reply holds what is there now, not what was announced. Each
// request gets a reply: another format, or no text, is answered with the error flag.
void ClipboardWorker::data_requested(std::uint32_t format_id) {
    const LocalContent content = read_local(*clipboard_);
    const auto* text = std::get_if<std::string>(&content.value);
    if (format_id == kFormatUnicodeText && text) {
        std::vector<std::uint8_t> data = utf16le_from_utf8(*text);
        // The two zero bytes form the UTF-16 terminator: "Hi" is sent as 48 00 69 00 00 00.
        data.push_back(0);
        data.push_back(0);
        to_driver(clipboard::SendFormatData{FormatDataResponse{std::move(data), false}});
        return;
    }
    to_driver(clipboard::SendFormatData{FormatDataResponse{{}, true}});
}

// Answers one request for a file's size or a range of its bytes. Range reads keep the file open in
// readers_ between calls, so a file fetched in sequence is opened once and read on from where it
// stood.
Result<std::vector<std::uint8_t>> ClipboardWorker::serve(const FileContentsRequest& r) {
    const std::vector<fs::path>* list = &offered_;
    if (r.clip_data_id) {
        auto it = locked_.find(*r.clip_data_id);
        // An unknown lock id is an error; falling back to offered_ could hand out a different file
        // under the same index.
        list = it == locked_.end() ? nullptr : &it->second;
    }
    if (!list || r.index >= list->size()) return make_error(Errc::not_found, "no such offered file");
    const fs::path& path = (*list)[r.index];
    if (r.flags & kFileContentsSize) {
        std::error_code ec;
        const std::uintmax_t size = fs::file_size(path, ec);
        if (ec) return make_error(Errc::io, ec.message());
        // The size is sent as eight bytes, lowest first: 1000 (0x3E8) becomes E8 03 and six zeros.
        std::vector<std::uint8_t> out(8);
        for (int i = 0; i < 8; ++i)
            out[i] = static_cast<std::uint8_t>(static_cast<std::uint64_t>(size) >> (8 * i));
        return out;
    }
    const ReaderKey key{r.clip_data_id, r.index};
    auto it = readers_.find(key);
    if (it == readers_.end()) {
        Reader reader;
        reader.buffer = std::make_unique<char[]>(kFileBuffer);
        // The buffer is set before open(), as libstdc++ ignores it for a file already open. It
        // lives on the heap, so its address stays valid when the Reader moves into the map.
        reader.stream.rdbuf()->pubsetbuf(reader.buffer.get(), kFileBuffer);
        reader.stream.open(path, std::ios::binary);
        if (!reader.stream.is_open()) return make_error(Errc::io, "the file cannot be opened");
        it = readers_.emplace(key, std::move(reader)).first;
    }
    Reader& reader = it->second;
    // Requests that follow on from each other skip the seek, which would throw away buffered data.
    if (reader.position != r.position) {
        reader.stream.clear();
        reader.stream.seekg(static_cast<std::streamoff>(r.position));
        if (!reader.stream) {
            readers_.erase(it);
            return make_error(Errc::io, "the file cannot be read at that position");
        }
        reader.position = r.position;
    }
    // The server chooses the size; one answer never holds more than 8 MiB.
    const std::uint32_t wanted = std::min(r.requested, kMaxServedRead);
    std::vector<std::uint8_t> out(wanted, 0);
    std::size_t got = 0;
    // Reads until the answer is full or the file gives no more, so a range reaching past the end
    // comes back shorter.
    while (got < wanted) {
        reader.stream.read(reinterpret_cast<char*>(out.data() + got),
                           static_cast<std::streamsize>(wanted - got));
        const std::streamsize n = reader.stream.gcount();
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    if (reader.stream.bad()) {
        readers_.erase(it);
        return make_error(Errc::io, "the file cannot be read");
    }
    // Reaching the end sets the eof and fail bits; left set, they would make the next read on this
    // stream fail.
    reader.stream.clear();
    reader.position += got;
    out.resize(got);
    return out;
}

// Both outcomes carry the request's stream id, which is how the asker matches the answer; a
// failure is sent as an empty error response.
void ClipboardWorker::file_contents_requested(const FileContentsRequest& request) {
    auto data = serve(request);
    if (!data) {
        QLOG_WARN(kClipboardLog, "RDP {}: file contents request {} failed: {}", id_, request_text(request),
                  data.message());
        to_driver(clipboard::SendFileContents{FileContentsResponse{request.stream_id, {}, true}});
        return;
    }
    to_driver(clipboard::SendFileContents{FileContentsResponse{request.stream_id, std::move(*data), false}});
}

// A new remote copy replaces the old one, so a running file transfer is given up first. Then one
// format is requested, files before text, and pending_ remembers which kind the reply will be.
void ClipboardWorker::remote_formats(const std::vector<ClipboardFormat>& formats) {
    abort_transfer();
    const auto files = std::find_if(formats.begin(), formats.end(), [](const ClipboardFormat& f) {
        // Found by name, because the id of a registered format is not fixed; the id sent with this
        // list is the one to ask for.
        return f.name && *f.name == kFileGroupDescriptorW;
    });
    const bool text = std::any_of(formats.begin(), formats.end(),
                                  [](const ClipboardFormat& f) { return f.id == kFormatUnicodeText; });
    if (files != formats.end()) {
        pending_ = Paste::Files;
        to_driver(clipboard::RequestPaste{files->id});
    } else if (text) {
        pending_ = Paste::Text;
        to_driver(clipboard::RequestPaste{kFormatUnicodeText});
    } else {
        pending_ = Paste::None;
    }
}

// Handles text replies alone; pending_ is reset first, so a second reply without a new request is
// ignored.
void ClipboardWorker::remote_data(const FormatDataResponse& response) {
    const Paste was = pending_;
    pending_ = Paste::None;
    if (response.error || was != Paste::Text) return;
    auto text = utf8_from_utf16le(response.data);
    if (!text) {
        QLOG_DEBUG(kClipboardLog, "RDP {}: remote text unreadable: {}", id_, text.message());
        return;
    }
    if (auto written = clipboard_->write_text(*text); !written)
        QLOG_WARN(kClipboardLog, "RDP clipboard: could not set local text: {}", written.message());
    // Marks the text as already announced, so the next unforced announce() does not send it back
    // to where it came from.
    last_announced_ = ClipboardSnapshot{text_hash(*text)};
}

// Starts fetching a remote file list into a new batch folder, provided that the total size is
// within kMaxUnaskedFetch and there is a folder to write to. Items without a size count as zero in
// that total.
void ClipboardWorker::remote_files(std::optional<std::uint32_t> clip_data_id,
                                   std::vector<FileDescriptor> files) {
    pending_ = Paste::None;
    std::uint64_t total = 0;
    for (const auto& f : files) total += f.size.value_or(0);
    if (total > kMaxUnaskedFetch) {
        QLOG_INFO(kClipboardLog, "RDP {}: remote copied {} bytes of files; too large to fetch unasked", id_,
                  total);
        return;
    }
    if (folder_.empty()) {
        QLOG_WARN(kClipboardLog, "RDP {}: cannot receive files: {}", id_,
                  "there is no private clipboard folder");
        return;
    }
    // Each batch gets its own numbered folder, so a new copy does not overwrite files that the
    // local clipboard may still point to.
    ++batch_counter_;
    const fs::path batch = folder_ / std::to_string(batch_counter_);
    std::error_code ec;
    fs::create_directories(batch, ec);
    if (ec) {
        QLOG_WARN(kClipboardLog, "RDP {}: cannot receive files: {}", id_, ec.message());
        return;
    }
    QLOG_INFO(kClipboardLog, "RDP {}: receiving {} file(s), {} bytes", id_, files.size(), total);
    incoming_ = Incoming{batch, std::move(files), clip_data_id};
    writer_.reset();
    current_ = 0;
    received_ = 0;
    receive_next();
}

// Walks the list from current_, creating folders and empty files directly, until a file needs
// data; it then sends the first request and returns. remote_file_contents() calls it again once
// that file is complete.
void ClipboardWorker::receive_next() {
    while (incoming_) {
        if (current_ >= incoming_->files.size()) {
            finish_transfer();
            return;
        }
        const FileDescriptor& d = incoming_->files[current_];
        // Names come from the server, so each one passes received_path() before a folder or file
        // is created. One refused name ends the whole batch.
        auto target = received_path(incoming_->batch, d);
        if (!target) {
            QLOG_WARN(kClipboardLog, "RDP {}: cannot write {}: {}", id_, (incoming_->batch / d.name).string(),
                      target.message());
            abort_transfer();
            return;
        }
        std::error_code ec;
        if (d.attributes && (*d.attributes & kFileAttributeDirectory)) {
            fs::create_directories(*target, ec);
            if (ec) {
                QLOG_WARN(kClipboardLog, "RDP {}: cannot write {}: {}", id_, target->string(), ec.message());
                abort_transfer();
                return;
            }
            ++current_;
            continue;
        }
        // The parent may not have been listed as an item of its own, so it is created here; an
        // existing one is no error.
        fs::create_directories(target->parent_path(), ec);
        Writer w;
        w.buffer = std::make_unique<char[]>(kFileBuffer);
        w.stream.rdbuf()->pubsetbuf(w.buffer.get(), kFileBuffer);
        if (!ec) w.stream.open(*target, std::ios::binary | std::ios::trunc);
        if (ec || !w.stream.is_open()) {
            QLOG_WARN(kClipboardLog, "RDP {}: cannot write {}: {}", id_, target->string(),
                      ec ? ec.message() : std::string("the file cannot be created"));
            abort_transfer();
            return;
        }
        received_ = 0;
        expected_ = d.size.value_or(0);
        // With zero bytes to expect, or no size given, no request is sent: the file just created
        // stays empty and the loop goes on.
        if (expected_ == 0) {
            w.stream.close();
            ++current_;
            continue;
        }
        writer_ = std::move(w);
        request_chunk();
        return;
    }
}

// Asks for the next piece of the current file. One request is outstanding at a time, and
// expected_stream_ holds its id. Requires incoming_ to be set and received_ below expected_.
void ClipboardWorker::request_chunk() {
    const std::uint32_t stream = next_stream_;
    // After 0xFFFFFFFF the ids go on at 1, so 0 is skipped on wrapping.
    next_stream_ = next_stream_ == 0xFFFFFFFFU ? 1 : next_stream_ + 1;
    expected_stream_ = stream;
    FileContentsRequest r;
    r.stream_id = stream;
    r.index = static_cast<std::uint32_t>(current_);
    r.flags = kFileContentsRange;
    r.position = received_;
    // The minimum is taken in 64 bits and narrowed afterwards; narrowing a remainder above 4 GiB
    // first would cut it to a wrong size.
    r.requested = static_cast<std::uint32_t>(std::min<std::uint64_t>(expected_ - received_, kChunkSize));
    r.clip_data_id = incoming_->clip_data_id;
    to_driver(clipboard::RequestFileContents{r});
}

void ClipboardWorker::remote_file_contents(const FileContentsResponse& response) {
    // Drops answers that belong to an aborted transfer or an older request.
    if (!incoming_ || !expected_stream_ || response.stream_id != *expected_stream_) return;
    // An empty answer counts as a failure too: more bytes were expected, and asking again at the
    // same position might never end.
    if (response.error || response.data.empty()) {
        QLOG_WARN(kClipboardLog, "RDP {}: remote stopped sending file {}", id_, current_);
        abort_transfer();
        return;
    }
    // A server that sends more than was asked for gets no more written than the file's size.
    const std::uint64_t room = expected_ - received_;
    // With 1000 bytes expected and 900 received, an answer of 150 bytes has 100 written.
    const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(room, response.data.size()));
    writer_->stream.write(reinterpret_cast<const char*>(response.data.data()),
                          static_cast<std::streamsize>(take));
    if (!writer_->stream) {
        QLOG_WARN(kClipboardLog, "RDP {}: cannot write received file: {}", id_, "the write failed");
        abort_transfer();
        return;
    }
    received_ += take;
    // An answer shorter than requested is fine: the next request starts at the new received_.
    if (received_ < expected_) {
        request_chunk();
        return;
    }
    writer_->stream.close();
    writer_.reset();
    expected_stream_.reset();
    ++current_;
    receive_next();
}

// Moves the batch out and clears the transfer state without deleting the folder, since the local
// clipboard will now refer to the files in it.
void ClipboardWorker::finish_transfer() {
    Incoming done = std::move(*incoming_);
    incoming_.reset();
    writer_.reset();
    expected_stream_.reset();
    std::vector<fs::path> top;
    // Only top-level items go on the clipboard; for "docs" and "docs\a.txt" that is "docs", which
    // brings its content along.
    for (const auto& d : done.files)
        if (!d.relative_folder || d.relative_folder->empty()) top.push_back(done.batch / d.name);
    QLOG_INFO(kClipboardLog, "RDP {}: received {} item(s) into {}", id_, top.size(), done.batch.string());
    if (auto written = clipboard_->write_files(top); !written)
        QLOG_WARN(kClipboardLog, "RDP clipboard: could not set local files: {}", written.message());
    // Has the same form as snapshot_of() gives for files, so these paths are not offered back to
    // the remote.
    last_announced_ = ClipboardSnapshot{std::move(top)};
}

// Closes the open file, then deletes the partial batch. Does nothing when no transfer runs, so
// callers need not check; finished batches are no longer in incoming_ and are left alone.
void ClipboardWorker::abort_transfer() {
    if (!incoming_) return;
    writer_.reset();
    std::error_code ec;
    fs::remove_all(incoming_->batch, ec);
    incoming_.reset();
    expected_stream_.reset();
}

// Final cleanup: removes the whole folder with the finished batches too, so paths put on the local
// clipboard from here stop working. A folder that was never created is no error.
void ClipboardWorker::finish() {
    abort_transfer();
    readers_.clear();
    if (folder_.empty()) return;
    std::error_code ec;
    fs::remove_all(folder_, ec);
    if (ec && ec != std::errc::no_such_file_or_directory)
        QLOG_DEBUG(kClipboardLog, "RDP {}: clipboard temp dir left behind: {}", id_, ec.message());
}

}  // namespace quorv::rdp
