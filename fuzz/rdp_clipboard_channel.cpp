// libFuzzer target: a server's whole conversation on the clipboard channel, beyond the file lists
// `rdp_clipboard_files` reads: its capabilities, format lists with any names, data answers to the
// pastes we ask for (text, its file list, or failures), its file contents requests and answers,
// the locks it takes on our list and lets go, and time passing for the expiry sweep. Each input
// byte picks the server's next message and the bytes after it are its fields. Whatever the server
// sends, the channel keeps at most its ceiling of the server's locks and answers every message
// without a crash.
//
// Seeds (fuzz/seeds/rdp_clipboard_channel/), the order xrdp and Windows speak in: capabilities
// with locking, monitor ready, a format list of CF_UNICODETEXT and "FileGroupDescriptorW",
// our paste of that list and its answer; a text paste answered with UTF-16 text; and a server
// that locks our list under ids it never releases.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "input_bytes.hpp"
#include "rdp/clipboard_channel.hpp"

using namespace quorv;
using namespace quorv::rdp;

namespace {

class Backend final : public ClipboardBackend {
  public:
    std::string temporary_folder() const override { return "C:\\Temp"; }
    std::uint32_t client_capabilities() const override { return kCapStreamFileClip | kCapCanLock; }
    void on_ready() override {}
    void on_negotiated(std::uint32_t) override {}
    void on_remote_formats(std::vector<ClipboardFormat>) override {}
    void on_data_requested(std::uint32_t) override {}
    void on_remote_data(FormatDataResponse) override {}
    void on_file_contents_requested(FileContentsRequest) override {}
    void on_remote_file_contents(FileContentsResponse) override {}
    void on_locked(std::uint32_t) override {}
    void on_unlocked(std::uint32_t) override {}
    void on_remote_files(std::optional<std::uint32_t>, std::vector<FileDescriptor>) override {}
};

class Wire final : public ClipboardWire {
  public:
    Status capabilities(std::uint32_t) override { return ok_status(); }
    Status temporary_folder(const std::string&) override { return ok_status(); }
    Status format_list(const std::vector<ClipboardFormat>&) override { return ok_status(); }
    Status format_list_response(bool) override { return ok_status(); }
    Status lock(std::uint32_t) override { return ok_status(); }
    Status unlock(std::uint32_t) override { return ok_status(); }
    Status format_data_request(std::uint32_t) override { return ok_status(); }
    Status format_data_response(const FormatDataResponse&) override { return ok_status(); }
    Status file_contents_request(const FileContentsRequest&) override { return ok_status(); }
    Status file_contents_response(const FileContentsResponse&) override { return ok_status(); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::uint64_t now = 0;
    ClipboardChannel channel(std::make_unique<Backend>(), std::make_unique<Wire>(), "fuzz", ClipboardLimits{},
                             [&now] { return now; });
    fuzzing::InputBytes in(data, size);
    while (!in.empty()) {
        switch (in.u8() % 11) {
            case 0:
                channel.server_capabilities(in.u32());
                break;
            case 1:
                (void)channel.monitor_ready();
                break;
            case 2: {
                std::vector<ClipboardFormat> formats;
                for (std::uint8_t n = in.u8() % 8; n > 0; --n) {
                    ClipboardFormat format{in.u32(), std::nullopt};
                    if (const auto name = in.run(); !name.empty())
                        format.name.emplace(name.begin(), name.end());
                    formats.push_back(std::move(format));
                }
                (void)channel.server_format_list(std::move(formats));
                break;
            }
            case 3:
                (void)channel.server_format_data_request(in.u32());
                break;
            case 4: {
                FormatDataResponse response;
                response.error = (in.u8() & 1) != 0;
                response.data = in.run();
                channel.server_format_data_response(std::move(response));
                break;
            }
            case 5: {
                FileContentsRequest request;
                request.stream_id = in.u32();
                request.index = in.u32();
                request.flags = in.u8() % 4;
                request.position = (std::uint64_t{in.u32()} << 32) | in.u32();
                request.requested = in.u32();
                if (in.u8() & 1) request.clip_data_id = in.u32();
                channel.server_file_contents_request(request);
                break;
            }
            case 6: {
                FileContentsResponse response;
                response.stream_id = in.u32();
                response.error = (in.u8() & 1) != 0;
                response.data = in.run();
                channel.server_file_contents_response(std::move(response));
                break;
            }
            case 7:
                // A run of locks under new ids, as a server that never lets go sends them.
                for (std::uint32_t first = in.u32(), n = std::uint32_t{in.u8()} * 2; n > 0; --n)
                    channel.server_lock(first + n);
                break;
            case 8:
                channel.server_unlock(in.u32());
                break;
            case 9: {
                // Our own side: a paste of the format the server listed, with or without a lock.
                (void)channel.handle(clipboard::RequestPaste{in.u32()});
                break;
            }
            case 10:
                now += std::uint64_t{in.u32()} % 10'000'000;
                (void)channel.sweep();
                break;
        }
        if (channel.server_lock_count() > kMaxServerLocks) __builtin_trap();
    }
    return 0;
}
