/*
 * Builds request PDUs for the drive tests and reads fields back out of response PDUs. The builders
 * write the body of one request and return it in an Irp, and request_pdu puts the header in front.
 * Lengths are computed from the data, so a truncated request has to be cut afterwards by the test.
 */
#include "drive_irp.hpp"

namespace quorv::rdp::drive::test {

// The header is 24 bytes: two 16-bit ids and five 32-bit fields.
std::vector<std::uint8_t> request_pdu(const Irp& irp) {
    ByteWriter w;
    w.u16(0x4472);
    w.u16(0x4952);
    w.u32(irp.device_id);
    w.u32(irp.file_id);
    w.u32(irp.completion_id);
    w.u32(irp.major);
    w.u32(irp.minor);
    w.bytes(irp.body);
    return w.take();
}

// Correct for ASCII only. It does not use the converter, so expected values stay independent of
// it.
std::vector<std::uint8_t> utf16(const std::string& ascii) {
    std::vector<std::uint8_t> out;
    for (char c : ascii) {
        out.push_back(static_cast<std::uint8_t>(c));
        out.push_back(0);
    }
    return out;
}

namespace {
std::vector<std::uint8_t> terminated_utf16(const std::string& text) {
    auto out = utf8_to_utf16le(text);
    out.push_back(0);
    out.push_back(0);
    return out;
}
}  // namespace

// The file id is 0 because the drive assigns one only in its answer.
Irp create_irp(const std::string& path, std::uint32_t disposition, std::uint32_t options) {
    const auto name = terminated_utf16(path);
    ByteWriter w;
    w.u32(0x0012019F);  // desired access: generic read and write
    w.u64(0);
    w.u32(0x80);  // normal attributes
    w.u32(0x7);   // share read, write, delete
    w.u32(disposition);
    w.u32(options);
    // The length is in bytes and includes the terminator.
    w.u32(static_cast<std::uint32_t>(name.size()));
    w.bytes(name);
    return Irp{kMajorCreate, 0, 0, w.take()};
}

Irp close_irp(std::uint32_t file_id) {
    ByteWriter w;
    w.zeros(32);
    return Irp{kMajorClose, 0, file_id, w.take()};
}

Irp read_irp(std::uint32_t file_id, std::uint32_t length, std::uint64_t offset) {
    ByteWriter w;
    w.u32(length);
    w.u64(offset);
    // Pads the fixed part to 4 + 8 + 20 = 32 bytes.
    w.zeros(20);
    return Irp{kMajorRead, 0, file_id, w.take()};
}

Irp write_irp(std::uint32_t file_id, std::uint64_t offset, const std::string& data) {
    ByteWriter w;
    w.u32(static_cast<std::uint32_t>(data.size()));
    w.u64(offset);
    w.zeros(20);
    w.bytes(std::vector<std::uint8_t>(data.begin(), data.end()));
    return Irp{kMajorWrite, 0, file_id, w.take()};
}

Irp query_information_irp(std::uint32_t file_id, std::uint32_t info_class) {
    ByteWriter w;
    w.u32(info_class);
    w.u32(0);
    w.zeros(24);
    return Irp{kMajorQueryInformation, 0, file_id, w.take()};
}

Irp set_information_irp(std::uint32_t file_id, std::uint32_t info_class,
                        const std::vector<std::uint8_t>& buffer) {
    ByteWriter w;
    w.u32(info_class);
    w.u32(static_cast<std::uint32_t>(buffer.size()));
    w.zeros(24);
    w.bytes(buffer);
    return Irp{kMajorSetInformation, 0, file_id, w.take()};
}

Irp rename_irp(std::uint32_t file_id, const std::string& name, bool replace) {
    const auto wide = terminated_utf16(name);
    ByteWriter w;
    w.u8(replace ? 1 : 0);
    w.u8(0);
    // For "\b" this is 6, and the whole rename buffer is 1 + 1 + 4 + 6 = 12 bytes.
    w.u32(static_cast<std::uint32_t>(wide.size()));
    w.bytes(wide);
    return set_information_irp(file_id, kFileRenameInformation, w.take());
}

Irp query_volume_irp(std::uint32_t file_id, std::uint32_t info_class) {
    ByteWriter w;
    w.u32(info_class);
    w.u32(0);
    w.zeros(24);
    return Irp{kMajorQueryVolumeInformation, 0, file_id, w.take()};
}

Irp query_directory_irp(std::uint32_t file_id, bool initial, const std::string& path,
                        std::uint32_t info_class) {
    // An empty path is sent as length 0 without a terminator, as a continuing query does.
    const auto wide = path.empty() ? std::vector<std::uint8_t>{} : terminated_utf16(path);
    ByteWriter w;
    w.u32(info_class);
    w.u8(initial ? 1 : 0);
    w.u32(static_cast<std::uint32_t>(wide.size()));
    w.zeros(23);
    w.bytes(wide);
    return Irp{kMajorDirectoryControl, kMinorQueryDirectory, file_id, w.take()};
}

std::uint32_t u32_at(const std::vector<std::uint8_t>& b, std::size_t o) {
    // The top byte is widened first, since shifting a value such as 0xC0 by 24 does not fit in an
    // int. Reading past the end throws.
    return b.at(o) | (b.at(o + 1) << 8) | (b.at(o + 2) << 16) |
           (static_cast<std::uint32_t>(b.at(o + 3)) << 24);
}

std::uint64_t u64_at(const std::vector<std::uint8_t>& b, std::size_t o) {
    return u32_at(b, o) | (static_cast<std::uint64_t>(u32_at(b, o + 4)) << 32);
}

std::uint32_t status_of(const std::vector<std::uint8_t>& response) {
    return u32_at(response, 12);
}

std::vector<std::uint8_t> body_of(const std::vector<std::uint8_t>& response) {
    // Needs at least 16 bytes; a shorter response would give an invalid range.
    return {response.begin() + 16, response.end()};
}

}  // namespace quorv::rdp::drive::test
