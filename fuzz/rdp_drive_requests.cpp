// libFuzzer target: the device I/O requests a server sends to a redirected drive, as the drive
// reads them before it touches a file here: the request's header and body decoded, every path the
// request names split into the components the drive resolves beneath its folder (a refused path
// gives none), and the reply encoded for it. The target asks only that none of it
// crashes, leaks or runs past the fuzzer's time and memory limits.
//
// Seeds (fuzz/seeds/rdp_drive_requests/), written to the byte layout a Windows server's redirector
// and xrdp's chansrv send on the RDPDR channel: "rDRI" header, device, file and completion ids,
// major and minor function, then the body of that function:
//   create-open      IRP_MJ_CREATE of "\Documents\report.txt" (GENERIC_READ, FILE_OPEN,
//                    FILE_NON_DIRECTORY_FILE | FILE_SYNCHRONOUS_IO_NONALERT), as Explorer opens a file
//   create-folder    IRP_MJ_CREATE of "\New folder" (FILE_CREATE, FILE_DIRECTORY_FILE)
//   query-directory  IRP_MJ_DIRECTORY_CONTROL / IRP_MN_QUERY_DIRECTORY, FileBothDirectoryInformation,
//                    initial query of "\*"
//   read             IRP_MJ_READ of 4096 bytes at offset 0, with its 20 padding bytes
//   write            IRP_MJ_WRITE of "hello" at offset 0
//   rename           IRP_MJ_SET_INFORMATION, FileRenameInformation to "\renamed.txt"
//   delete           IRP_MJ_SET_INFORMATION, FileDispositionInformation (delete pending)
//   volume           IRP_MJ_QUERY_VOLUME_INFORMATION, FileFsFullSizeInformation
//   device-control   IRP_MJ_DEVICE_CONTROL, FSCTL_GET_REPARSE_POINT
//   close            IRP_MJ_CLOSE
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>

#include "rdp/drive_pdu.hpp"
#include "rdp/drive_root.hpp"

using namespace quorv::rdp::drive;

namespace {

void resolve(const std::string& server_path) {
    if (const std::optional<RelPath> path = resolve_drive_path(server_path)) (void)display_path(*path);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    auto request = decode_device_io_request(bytes);
    if (!request) return 0;
    const RequestBody& body = request->body;
    if (const auto* create = std::get_if<req::Create>(&body)) resolve(create->path);
    if (const auto* query = std::get_if<req::QueryDirectory>(&body)) resolve(query->path);
    if (const auto* set = std::get_if<req::SetInformation>(&body))
        if (const auto* rename = std::get_if<req::Rename>(&set->value)) resolve(rename->name);
    DriveReply reply;
    reply.device_id = request->header.device_id;
    reply.completion_id = request->header.completion_id;
    if (const auto* write = std::get_if<req::Write>(&body)) reply.body = write->data;
    (void)encode_device_io_response(reply);
    return 0;
}
