/*
 * Turns the bytes of a device I/O request into a typed value and a reply back into bytes. A whole
 * PDU passes through the header decoder, which hands the remaining bytes to the body decoder; that
 * one picks the layout by major function and, for directory control, by minor function too. Fields
 * are read in wire order without a check after each; one test of the reader's truncation state at
 * the end decides whether the result may be used. No state is kept between calls.
 */
#include "rdp/drive_pdu.hpp"

#include "text/utf16.hpp"

namespace quorv::rdp::drive {

namespace {

// Written low byte first, so 0x4472 followed by 0x4952 travels as 72 44 52 49, the "rDRI" of a
// request.
constexpr std::uint16_t kComponentCore = 0x4472;
constexpr std::uint16_t kPacketDeviceIoRequest = 0x4952;
constexpr std::uint16_t kPacketDeviceIoCompletion = 0x4943;

// Reads from a reader of its own, bounded by the request's buffer, so a field cannot run on into
// bytes after it. The caller's reader does not see a shortage here, hence `truncated`: an
// end-of-file request with a 4-byte buffer lacks half of its 8-byte size and sets it.
req::SetInformation decode_set_information(std::uint32_t info_class, std::uint32_t length,
                                           std::span<const std::uint8_t> buffer, bool& truncated) {
    req::SetInformation out{info_class, length, req::IgnoredInformation{}};
    ByteReader r(buffer);
    switch (info_class) {
        case kFileEndOfFileInformation:
            // A value with the top bit set comes out negative: eight FF bytes give -1.
            out.value = req::EndOfFile{static_cast<std::int64_t>(r.u64())};
            break;
        case kFileDispositionInformation:
            // The empty case is tested before reading, so a missing flag byte means true and does
            // not count as truncation.
            out.value = req::Disposition{buffer.empty() ? true : r.u8() != 0};
            break;
        case kFileRenameInformation: {
            req::Rename rename;
            rename.replace_if_exists = r.u8() != 0;
            (void)r.u8();  // RootDirectory
            // Counted in bytes, not characters: a five-letter ASCII name has length 10.
            const std::uint32_t name_length = r.u32();
            rename.name = utf16le_to_utf8(r.bytes(name_length));
            out.value = std::move(rename);
            break;
        }
        default:
            break;
    }
    truncated = r.truncated();
    return out;
}

}  // namespace

std::string utf16le_to_utf8(std::span<const std::uint8_t> bytes) {
    return text::decode_utf16le_lossy(bytes, text::Utf16Nul::ends_text);
}

std::vector<std::uint8_t> utf8_to_utf16le(std::string_view text) {
    ByteWriter w;
    // A character above U+FFFF takes two units, so four bytes.
    for (char16_t unit : text::utf8_to_utf16(text)) w.u16(unit);
    return w.take();
}

Result<RequestBody> decode_request_body(const IoHeader& h, std::span<const std::uint8_t> body) {
    ByteReader r(body);
    // Stays in place for an unlisted major function or directory minor, which therefore decodes
    // successfully and can still be answered.
    RequestBody out = req::Unsupported{};
    bool set_info_short = false;
    switch (h.major) {
        case kMajorCreate: {
            req::Create c;
            c.desired_access = r.u32();
            c.allocation_size = r.u64();
            c.file_attributes = r.u32();
            c.shared_access = r.u32();
            c.disposition = r.u32();
            c.options = r.u32();
            const std::uint32_t path_length = r.u32();
            c.path = utf16le_to_utf8(r.bytes(path_length));
            out = std::move(c);
            break;
        }
        case kMajorClose:
            out = req::Close{};
            break;
        case kMajorRead: {
            req::Read rd;
            rd.length = r.u32();
            rd.offset = r.u64();
            r.skip(20);
            out = rd;
            break;
        }
        case kMajorWrite: {
            req::Write wr;
            const std::uint32_t length = r.u32();
            wr.offset = r.u64();
            // Length (4), offset (8) and these 20 bytes put the data at body offset 32.
            r.skip(20);
            auto data = r.bytes(length);
            // Copied, so the request does not depend on the PDU buffer afterwards.
            wr.data.assign(data.begin(), data.end());
            out = std::move(wr);
            break;
        }
        case kMajorFlushBuffers:
            out = req::Flush{};
            break;
        case kMajorQueryInformation:
            out = req::QueryInformation{r.u32()};
            break;
        case kMajorSetInformation: {
            const std::uint32_t info_class = r.u32();
            const std::uint32_t length = r.u32();
            r.skip(24);
            auto buffer = r.bytes(length);
            out = decode_set_information(info_class, length, buffer, set_info_short);
            break;
        }
        case kMajorQueryVolumeInformation:
            out = req::QueryVolumeInformation{r.u32()};
            break;
        case kMajorDirectoryControl:
            if (h.minor == kMinorQueryDirectory) {
                req::QueryDirectory q;
                q.info_class = r.u32();
                q.initial = r.u8() != 0;
                const std::uint32_t path_length = r.u32();
                // 4 + 1 + 4 + 23 again makes 32 bytes before the path.
                r.skip(23);
                q.path = utf16le_to_utf8(r.bytes(path_length));
                out = std::move(q);
            } else if (h.minor == kMinorNotifyChangeDirectory) {
                out = req::NotifyChangeDirectory{};
            }
            break;
        case kMajorDeviceControl: {
            (void)r.u32();  // OutputBufferLength
            (void)r.u32();  // InputBufferLength
            out = req::DeviceControl{r.u32()};
            break;
        }
        case kMajorLockControl:
            out = req::LockControl{};
            break;
        case kMajorQuerySecurity:
            out = req::QuerySecurity{};
            break;
        case kMajorSetSecurity:
            out = req::SetSecurity{};
            break;
        default:
            break;
    }
    if (r.truncated() || set_info_short)
        return make_error(Errc::invalid_argument, "the drive request is shorter than its fields");
    return out;
}

Result<DriveRequest> decode_device_io_request(std::span<const std::uint8_t> pdu) {
    ByteReader r(pdu);
    const std::uint16_t component = r.u16();
    const std::uint16_t packet = r.u16();
    IoHeader h;
    h.device_id = r.u32();
    h.file_id = r.u32();
    h.completion_id = r.u32();
    h.major = r.u32();
    h.minor = r.u32();
    // Tested before the ids are compared, so a short header is reported as short and not as a
    // wrong packet type.
    if (r.truncated())
        return make_error(Errc::invalid_argument, "the drive request is shorter than its header");
    if (component != kComponentCore || packet != kPacketDeviceIoRequest)
        return make_error(Errc::invalid_argument, "not a device I/O request");
    auto body = decode_request_body(h, r.rest());
    if (!body) return std::move(body).error();
    return DriveRequest{h, std::move(*body)};
}

std::vector<std::uint8_t> encode_device_io_response(const DriveReply& reply) {
    ByteWriter w;
    w.u16(kComponentCore);
    w.u16(kPacketDeviceIoCompletion);
    w.u32(reply.device_id);
    w.u32(reply.completion_id);
    w.u32(reply.status);
    // Appended as it stands after the 16 header bytes, with no length in front; a length the reply
    // needs must already be in the body.
    w.bytes(reply.body);
    return w.take();
}

}  // namespace quorv::rdp::drive
