// libFuzzer target: what our RDP client reads out of the server's clipboard data before it writes
// anything here: a FileGroupDescriptorW list decoded into descriptors, the place below the
// clipboard folder each received descriptor would be written (or its refusal), and the same bytes
// read as CF_UNICODETEXT text. The target asks only that none of it crashes, leaks or runs past
// the fuzzer's time and memory limits.
//
// Seeds (fuzz/seeds/rdp_clipboard_files/), written to the layout Windows' Explorer and FreeRDP's
// cliprdr put on the wire (cItems, then FILEDESCRIPTORW records of 592 bytes: dwFlags,
// clsid, sizel, pointl, dwFileAttributes, ftCreationTime, ftLastAccessTime, ftLastWriteTime,
// nFileSizeHigh, nFileSizeLow, cFileName[260] in UTF-16LE):
//   two-files        "report.txt" and "photo.jpg", FD_ATTRIBUTES | FD_FILESIZE | FD_WRITESTIME |
//                    FD_SHOWPROGRESSUI | FD_UNICODE, as Explorer copies two files
//   folder-and-file  a folder "Docs" (FILE_ATTRIBUTE_DIRECTORY) and "Docs\notes.txt"
//   unicode-text     CF_UNICODETEXT "Hello from the server\r\n" with its NUL terminator
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>

#include "rdp/clipboard_files.hpp"

using namespace quorv::rdp;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    static const std::filesystem::path root = "/nonexistent/quorv-clipboard";
    if (auto files = decode_file_group(bytes)) {
        for (const FileDescriptor& file : *files) (void)received_path(root, file);
        (void)encode_file_group(*files);
    }
    (void)utf8_from_utf16le(bytes);
    return 0;
}
