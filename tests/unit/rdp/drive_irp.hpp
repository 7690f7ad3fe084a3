// Device I/O requests as a server writes them on the RDPDR channel, for the folder drive's tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "rdp/drive_pdu.hpp"

namespace quorv::rdp::drive::test {

struct Irp {
    std::uint32_t major = 0;
    std::uint32_t minor = 0;
    std::uint32_t file_id = 0;
    std::vector<std::uint8_t> body;
    std::uint32_t device_id = 1;
    std::uint32_t completion_id = 7;
};

// The whole request PDU: "rDRI", device id, file id, completion id, major, minor, body.
std::vector<std::uint8_t> request_pdu(const Irp& irp);

Irp create_irp(const std::string& path, std::uint32_t disposition, std::uint32_t options = 0);
Irp close_irp(std::uint32_t file_id);
Irp read_irp(std::uint32_t file_id, std::uint32_t length, std::uint64_t offset);
Irp write_irp(std::uint32_t file_id, std::uint64_t offset, const std::string& data);
Irp query_information_irp(std::uint32_t file_id, std::uint32_t info_class);
Irp set_information_irp(std::uint32_t file_id, std::uint32_t info_class,
                        const std::vector<std::uint8_t>& buffer);
Irp rename_irp(std::uint32_t file_id, const std::string& name, bool replace);
Irp query_volume_irp(std::uint32_t file_id, std::uint32_t info_class);
Irp query_directory_irp(std::uint32_t file_id, bool initial, const std::string& path,
                        std::uint32_t info_class = kFileBothDirectoryInformation);

// A response PDU's status, and what follows the status.
std::uint32_t status_of(const std::vector<std::uint8_t>& response);
std::vector<std::uint8_t> body_of(const std::vector<std::uint8_t>& response);
std::uint32_t u32_at(const std::vector<std::uint8_t>& bytes, std::size_t offset);
std::uint64_t u64_at(const std::vector<std::uint8_t>& bytes, std::size_t offset);
std::vector<std::uint8_t> utf16(const std::string& ascii);

}  // namespace quorv::rdp::drive::test
