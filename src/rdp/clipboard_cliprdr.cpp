// FreeRDP's cliprdr client context on one side, our clipboard channel on the other.
#include <freerdp/client/cliprdr.h>

#include <cstring>
#include <string>

#include "logging/log.hpp"
#include "rdp/clipboard_channel.hpp"
#include "rdp/log_targets.hpp"

namespace quorv::rdp {

namespace {

// Turns a FreeRDP channel return code into a Status whose message names what was being sent, as in
// "the clipboard lock could not be sent (error 5)" for code 5.
Status sent(UINT code, std::string_view what) {
    if (code == CHANNEL_RC_OK) return ok_status();
    return make_error(Errc::io, "the clipboard " + std::string(what) + " could not be sent (error " +
                                    std::to_string(code) + ")");
}

// Valid only between bind_cliprdr() and unbind_cliprdr(): the pointer is set by the first and null
// after the second, and it is not checked here.
ClipboardChannel& channel_of(CliprdrClientContext* context) {
    return *static_cast<ClipboardChannel*>(context->custom);
}

// A failure inside a callback: FreeRDP then ends the channel's processing with an error.
UINT answer(const Status& status) {
    if (status) return CHANNEL_RC_OK;
    // FreeRDP takes only a number back, so the reason is logged here before it is lost.
    QLOG_WARN(kCliprdrLog, "Clipboard channel failure: {}", status.message());
    return ERROR_INTERNAL_ERROR;
}

// Sends the channel's messages through the function pointers of a FreeRDP context. Each method
// fills a zeroed message on the stack, so fields it does not set are 0 or null, and turns the
// return code into a Status. The context is borrowed and must outlive the wire. Pointers inside a
// message refer to locals or to the caller's data, which live until the call returns.
class CliprdrWire final : public ClipboardWire {
  public:
    explicit CliprdrWire(CliprdrClientContext* context) : c_(context) {}

    Status capabilities(std::uint32_t flags) override {
        CLIPRDR_GENERAL_CAPABILITY_SET general{};
        general.capabilitySetType = CB_CAPSTYPE_GENERAL;
        general.capabilitySetLength = CB_CAPSTYPE_GENERAL_LEN;
        general.version = CB_CAPS_VERSION_2;
        general.generalFlags = flags;
        CLIPRDR_CAPABILITIES caps{};
        caps.msgType = CB_CLIP_CAPS;
        caps.cCapabilitiesSets = 1;
        // The cast works because the general set begins with the same type and length fields as
        // the generic header, and the type tells the reader which struct follows.
        caps.capabilitySets = reinterpret_cast<CLIPRDR_CAPABILITY_SET*>(&general);
        return sent(c_->ClientCapabilities(c_, &caps), "capabilities");
    }
    Status temporary_folder(const std::string& folder) override {
        CLIPRDR_TEMP_DIRECTORY temp{};
        temp.msgType = CB_TEMP_DIRECTORY;
        // Copying one byte less than the buffer holds keeps the zero at its end, so a longer path
        // is cut short but still terminated.
        std::strncpy(temp.szTempDir, folder.c_str(), sizeof(temp.szTempDir) - 1);
        return sent(c_->TempDirectory(c_, &temp), "temporary folder");
    }
    Status format_list(const std::vector<ClipboardFormat>& formats) override {
        std::vector<CLIPRDR_FORMAT> list(formats.size());
        // The message wants mutable character pointers while the formats are const, so names are
        // copied. The vector has its full size from the start: growing it later would move the
        // strings and leave earlier formatName pointers dangling.
        std::vector<std::string> names(formats.size());
        for (std::size_t i = 0; i < formats.size(); ++i) {
            list[i].formatId = formats[i].id;
            // A format without a name keeps the null pointer from the zeroed entry, as standard
            // formats such as CF_UNICODETEXT have none.
            if (formats[i].name) {
                names[i] = *formats[i].name;
                list[i].formatName = names[i].data();
            }
        }
        CLIPRDR_FORMAT_LIST msg{};
        msg.msgType = CB_FORMAT_LIST;
        msg.numFormats = static_cast<UINT32>(list.size());
        // An empty list is still sent, with a count of 0 and no array.
        msg.formats = list.empty() ? nullptr : list.data();
        return sent(c_->ClientFormatList(c_, &msg), "format list");
    }
    Status format_list_response(bool ok) override {
        CLIPRDR_FORMAT_LIST_RESPONSE msg{};
        msg.msgType = CB_FORMAT_LIST_RESPONSE;
        msg.msgFlags = ok ? CB_RESPONSE_OK : CB_RESPONSE_FAIL;
        return sent(c_->ClientFormatListResponse(c_, &msg), "format list response");
    }
    Status lock(std::uint32_t id) override {
        CLIPRDR_LOCK_CLIPBOARD_DATA msg{};
        msg.msgType = CB_LOCK_CLIPDATA;
        msg.clipDataId = id;
        return sent(c_->ClientLockClipboardData(c_, &msg), "lock");
    }
    Status unlock(std::uint32_t id) override {
        CLIPRDR_UNLOCK_CLIPBOARD_DATA msg{};
        msg.msgType = CB_UNLOCK_CLIPDATA;
        msg.clipDataId = id;
        return sent(c_->ClientUnlockClipboardData(c_, &msg), "unlock");
    }
    Status format_data_request(std::uint32_t format_id) override {
        CLIPRDR_FORMAT_DATA_REQUEST msg{};
        msg.msgType = CB_FORMAT_DATA_REQUEST;
        msg.requestedFormatId = format_id;
        // Written before the request goes out, so the context already holds the id when the reply
        // comes in.
        c_->lastRequestedFormatId = format_id;
        return sent(c_->ClientFormatDataRequest(c_, &msg), "data request");
    }
    Status format_data_response(const FormatDataResponse& response) override {
        CLIPRDR_FORMAT_DATA_RESPONSE msg{};
        msg.msgType = CB_FORMAT_DATA_RESPONSE;
        msg.msgFlags = response.error ? CB_RESPONSE_FAIL : CB_RESPONSE_OK;
        // A failed response carries neither length nor data, even if the caller left bytes in it.
        // An empty successful one is sent as OK with length 0 and a null pointer.
        msg.dataLen = response.error ? 0 : static_cast<UINT32>(response.data.size());
        msg.requestedFormatData = response.error || response.data.empty() ? nullptr : response.data.data();
        return sent(c_->ClientFormatDataResponse(c_, &msg), "data response");
    }
    Status file_contents_request(const FileContentsRequest& r) override {
        CLIPRDR_FILE_CONTENTS_REQUEST msg{};
        msg.msgType = CB_FILECONTENTS_REQUEST;
        msg.streamId = r.stream_id;
        msg.listIndex = r.index;
        msg.dwFlags = r.flags;
        // The 64-bit position travels as two halves: 0x100001000 becomes low 0x1000 and high 1.
        // The cast to UINT32 drops the upper bits. ServerFileContentsRequest below joins the
        // halves the same way.
        msg.nPositionLow = static_cast<UINT32>(r.position);
        msg.nPositionHigh = static_cast<UINT32>(r.position >> 32);
        msg.cbRequested = r.requested;
        // The flag tells "no lock" apart from a lock whose id is 0; the id field alone would be 0
        // in both cases.
        msg.haveClipDataId = r.clip_data_id ? TRUE : FALSE;
        msg.clipDataId = r.clip_data_id.value_or(0);
        return sent(c_->ClientFileContentsRequest(c_, &msg), "file contents request");
    }
    Status file_contents_response(const FileContentsResponse& r) override {
        CLIPRDR_FILE_CONTENTS_RESPONSE msg{};
        msg.msgType = CB_FILECONTENTS_RESPONSE;
        msg.msgFlags = r.error ? CB_RESPONSE_FAIL : CB_RESPONSE_OK;
        msg.streamId = r.stream_id;
        // In a response this field is the number of bytes delivered, which may be fewer than the
        // request asked for.
        msg.cbRequested = r.error ? 0 : static_cast<UINT32>(r.data.size());
        msg.requestedData = r.error || r.data.empty() ? nullptr : r.data.data();
        return sent(c_->ClientFileContentsResponse(c_, &msg), "file contents response");
    }

  private:
    CliprdrClientContext* c_;
};

}  // namespace

// Clears every callback that bind_cliprdr() sets; one added there needs its line here too, or it
// would run with no channel behind it. The channel pointer goes last, after the callbacks that
// read it.
void unbind_cliprdr(CliprdrClientContext* context) {
    context->ServerCapabilities = nullptr;
    context->MonitorReady = nullptr;
    context->ServerFormatList = nullptr;
    context->ServerFormatListResponse = nullptr;
    context->ServerFormatDataRequest = nullptr;
    context->ServerFormatDataResponse = nullptr;
    context->ServerFileContentsRequest = nullptr;
    context->ServerFileContentsResponse = nullptr;
    context->ServerLockClipboardData = nullptr;
    context->ServerUnlockClipboardData = nullptr;
    context->custom = nullptr;
}

// Needs no earlier bind_cliprdr(): sending uses the context's own functions and never the bound
// channel.
std::unique_ptr<ClipboardWire> cliprdr_wire(CliprdrClientContext* context) {
    return std::make_unique<CliprdrWire>(context);
}

// The callbacks are lambdas without captures, since only those convert to the plain function
// pointers FreeRDP stores. Each one finds its channel through the context, translates the message
// into the program's own types and calls the matching server_ method.
void bind_cliprdr(CliprdrClientContext* context, ClipboardChannel* channel) {
    // Set before the callbacks, which read it as soon as they run.
    context->custom = channel;
    context->ServerCapabilities = [](CliprdrClientContext* c, const CLIPRDR_CAPABILITIES* caps) -> UINT {
        const auto* at = reinterpret_cast<const BYTE*>(caps->capabilitySets);
        // Capability sets differ in size, so the walk goes by bytes, using the length each set
        // states for itself. Types other than the general set are skipped, and a null array ends
        // the loop at once.
        for (UINT32 i = 0; at && i < caps->cCapabilitiesSets; ++i) {
            const auto* set = reinterpret_cast<const CLIPRDR_CAPABILITY_SET*>(at);
            if (set->capabilitySetType == CB_CAPSTYPE_GENERAL) {
                channel_of(c).server_capabilities(
                    reinterpret_cast<const CLIPRDR_GENERAL_CAPABILITY_SET*>(at)->generalFlags);
            }
            // A length of 0 would not advance, and the same set would be read again until the
            // count ran out.
            if (set->capabilitySetLength == 0) break;
            at += set->capabilitySetLength;
        }
        return CHANNEL_RC_OK;
    };
    context->MonitorReady = [](CliprdrClientContext* c, const CLIPRDR_MONITOR_READY*) -> UINT {
        // This is where the channel sends its capabilities and temporary folder; if either send
        // fails, FreeRDP gets the error.
        return answer(channel_of(c).monitor_ready());
    };
    context->ServerFormatList = [](CliprdrClientContext* c, const CLIPRDR_FORMAT_LIST* list) -> UINT {
        std::vector<ClipboardFormat> formats;
        for (UINT32 i = 0; i < list->numFormats; ++i) {
            ClipboardFormat f{list->formats[i].formatId, std::nullopt};
            // A null or an empty name both become "no name", so the channel has one case to test
            // when it looks for the file format.
            if (list->formats[i].formatName && *list->formats[i].formatName)
                f.name = std::string(list->formats[i].formatName);
            formats.push_back(std::move(f));
        }
        return answer(channel_of(c).server_format_list(std::move(formats)));
    };
    // The server's verdict on our format list is accepted and ignored, a refusal included; no
    // state depends on it.
    context->ServerFormatListResponse =
        [](CliprdrClientContext*, const CLIPRDR_FORMAT_LIST_RESPONSE*) -> UINT { return CHANNEL_RC_OK; };
    context->ServerFormatDataRequest = [](CliprdrClientContext* c,
                                          const CLIPRDR_FORMAT_DATA_REQUEST* r) -> UINT {
        return answer(channel_of(c).server_format_data_request(r->requestedFormatId));
    };
    context->ServerFormatDataResponse = [](CliprdrClientContext* c,
                                           const CLIPRDR_FORMAT_DATA_RESPONSE* r) -> UINT {
        FormatDataResponse response;
        // Only the fail bit marks an error. The bytes are then left out, so the channel sees an
        // error with empty data.
        response.error = (r->msgFlags & CB_RESPONSE_FAIL) != 0;
        // Copied into a vector of our own, because the response moves on to the backend while the
        // message belongs to FreeRDP. A successful response without bytes stays successful and
        // empty.
        if (!response.error && r->requestedFormatData && r->dataLen > 0)
            response.data.assign(r->requestedFormatData, r->requestedFormatData + r->dataLen);
        channel_of(c).server_format_data_response(std::move(response));
        return CHANNEL_RC_OK;
    };
    context->ServerFileContentsRequest = [](CliprdrClientContext* c,
                                            const CLIPRDR_FILE_CONTENTS_REQUEST* r) -> UINT {
        FileContentsRequest request;
        request.stream_id = r->streamId;
        request.index = r->listIndex;
        request.flags = r->dwFlags;
        // Widened before the shift, as shifting a 32-bit value by 32 is undefined. High 1 and low
        // 0x1000 give 0x100001000.
        request.position = (static_cast<std::uint64_t>(r->nPositionHigh) << 32) | r->nPositionLow;
        request.requested = r->cbRequested;
        // Passed on as the server sent it; the channel drops the id itself when locking was not
        // negotiated.
        if (r->haveClipDataId) request.clip_data_id = r->clipDataId;
        channel_of(c).server_file_contents_request(request);
        return CHANNEL_RC_OK;
    };
    context->ServerFileContentsResponse = [](CliprdrClientContext* c,
                                             const CLIPRDR_FILE_CONTENTS_RESPONSE* r) -> UINT {
        FileContentsResponse response;
        response.stream_id = r->streamId;
        response.error = (r->msgFlags & CB_RESPONSE_FAIL) != 0;
        if (!response.error && r->requestedData && r->cbRequested > 0)
            response.data.assign(r->requestedData, r->requestedData + r->cbRequested);
        // The channel call returns no status, so a reply that reports an error, or one for an
        // unknown stream, does not end the clipboard channel.
        channel_of(c).server_file_contents_response(std::move(response));
        return CHANNEL_RC_OK;
    };
    context->ServerLockClipboardData = [](CliprdrClientContext* c,
                                          const CLIPRDR_LOCK_CLIPBOARD_DATA* r) -> UINT {
        // May also end another lock, when the server already holds as many as the channel allows.
        channel_of(c).server_lock(r->clipDataId);
        return CHANNEL_RC_OK;
    };
    context->ServerUnlockClipboardData = [](CliprdrClientContext* c,
                                            const CLIPRDR_UNLOCK_CLIPBOARD_DATA* r) -> UINT {
        // An id the channel does not know is no error here.
        channel_of(c).server_unlock(r->clipDataId);
        return CHANNEL_RC_OK;
    };
}

}  // namespace quorv::rdp
