/*
 * Replaces the program's file with new program bytes through a single rename, after checks that
 * change nothing on disk. install_program settles which file to replace, then refuses bytes that
 * are not an x86-64 ELF program, a target that is not a regular file, and a file named in the
 * package manager's lists. Only then does it clear old temporary files, write a new one beside the
 * target, give it the old mode, flush it and rename it. A failure before or at the rename returns
 * an error with the old file still in place.
 */
#include "update/install.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace quorv::update {

namespace {

constexpr std::string_view kTempPrefix = ".quorv-update-";
constexpr std::string_view kNothingReplaced = " Nothing was replaced.";

std::string errno_text(int err) {
    return std::strerror(err);
}

// Whether one of the package manager's file lists names `program` (each list holds one path a
// line). A folder without lists is a system without that package manager.
bool installed_by_package_manager(const std::filesystem::path& program, const std::filesystem::path& lists) {
    // The error_code overloads keep a missing or unreadable folder from throwing; it then counts
    // as "not installed by a package manager".
    std::error_code ec;
    std::filesystem::directory_iterator it(lists, ec);
    if (ec) return false;
    const std::string wanted = program.string();
    for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        if (it->path().extension() != ".list") continue;
        std::ifstream in(it->path());
        std::string line;
        // The whole line has to match, so a list naming /usr/bin/quorv-x does not claim
        // /usr/bin/quorv.
        while (std::getline(in, line))
            if (line == wanted) return true;
    }
    return false;
}

// Temporary files an earlier install left behind (a crash between writing and renaming).
void remove_left_temporaries(const std::filesystem::path& folder) {
    std::error_code ec;
    std::filesystem::directory_iterator it(folder, ec);
    if (ec) return;
    // Names are gathered first and removed after the walk, because deleting entries while a
    // directory is being read leaves it open which ones the iterator still shows. A file that
    // cannot be removed is passed over.
    std::vector<std::filesystem::path> left;
    for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        if (it->path().filename().string().starts_with(kTempPrefix) && it->is_regular_file(ec))
            left.push_back(it->path());
    }
    for (const auto& path : left) std::filesystem::remove(path, ec);
}

// write may take fewer bytes than asked: if 4 of 10 are taken, the loop goes on with the remaining
// 6. A call interrupted by a signal (EINTR) is repeated, not reported.
Status write_all(int fd, std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return make_error(errno_text(errno));
        }
        bytes = bytes.subspan(static_cast<std::size_t>(n));
    }
    return {};
}

}  // namespace

std::filesystem::path running_program_file() {
    std::error_code ec;
    auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path() : path;
}

bool is_program_for_this_computer(std::span<const std::uint8_t> bytes) {
    // e_ident: magic, ELFCLASS64, ELFDATA2LSB; e_type ET_EXEC or ET_DYN; e_machine EM_X86_64.
    if (bytes.size() < 64) return false;
    if (bytes[0] != 0x7f || bytes[1] != 'E' || bytes[2] != 'L' || bytes[3] != 'F') return false;
    if (bytes[4] != 2 || bytes[5] != 1) return false;
    // Both fields are little-endian 16-bit numbers: bytes 0x3e 0x00 at 18 give 62, and 0x03 0x00
    // at 16 give type 3, which position-independent executables have.
    const unsigned type = bytes[16] | (bytes[17] << 8);
    const unsigned machine = bytes[18] | (bytes[19] << 8);
    return (type == 2 || type == 3) && machine == 62;
}

Status install_program(std::span<const std::uint8_t> program_bytes, const InstallPlaces& places) {
    const std::filesystem::path program = places.program.empty() ? running_program_file() : places.program;
    if (program.empty())
        return make_error("Quorv cannot tell where its program file is, so it cannot install the update." +
                          std::string(kNothingReplaced));
    if (!is_program_for_this_computer(program_bytes))
        return make_error("The downloaded release is not a program for this computer (Linux on x86-64)." +
                          std::string(kNothingReplaced));
    // Kept beyond the checks: the mode read here is given to the new file further down.
    struct stat attributes {};
    if (::stat(program.c_str(), &attributes) != 0)
        return make_error("Quorv's program file " + program.string() +
                          " cannot be read: " + errno_text(errno) + "." + std::string(kNothingReplaced));
    if (!S_ISREG(attributes.st_mode))
        return make_error("Quorv's program file " + program.string() + " is not a regular file." +
                          std::string(kNothingReplaced));
    if (installed_by_package_manager(program, places.package_lists))
        return make_error("Quorv at " + program.string() +
                          " was installed by the system's package manager; install the update with it." +
                          std::string(kNothingReplaced));

    const std::filesystem::path folder = program.parent_path();
    // Has to come before mkostemp, as it would otherwise delete the file just created, which bears
    // the same prefix.
    remove_left_temporaries(folder);
    // The same folder means the same filesystem, which rename needs to swap the file in one step.
    // mkostemp overwrites the six X's in place, so afterwards temp holds the real name.
    std::string temp = (folder / kTempPrefix).string() + "XXXXXX";
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) {
        // errno is saved before the message is built, since the string work may change it.
        const int err = errno;
        return make_error("Quorv cannot write to its program folder " + folder.string() + " (" +
                          errno_text(err) + "); install the update the way Quorv was installed." +
                          std::string(kNothingReplaced));
    }
    // For failures while fd is still open. Callers turn errno into text before the call, because
    // close and unlink here can overwrite it.
    auto fail = [&](const std::string& step, const std::string& reason) -> Status {
        ::close(fd);
        ::unlink(temp.c_str());
        return make_error("The update could not be installed: " + step + " " + temp + " failed (" + reason +
                          ")." + std::string(kNothingReplaced));
    };
    if (auto written = write_all(fd, program_bytes); !written) return fail("writing", written.message());
    // mkostemp creates the file with mode 0600, which would leave other users unable to run it.
    // The mask drops the file type bits: 0100755 becomes 0755.
    if (::fchmod(fd, attributes.st_mode & 07777) != 0)
        return fail("setting the permissions of", errno_text(errno));
    // The contents must reach the disk before the rename; otherwise a power loss could leave the
    // program's name on an incomplete file.
    if (::fsync(fd) != 0) return fail("flushing", errno_text(errno));
    // Does not go through fail, which would close the descriptor a second time.
    if (::close(fd) != 0) {
        const int err = errno;
        ::unlink(temp.c_str());
        return make_error("The update could not be installed: closing " + temp + " failed (" +
                          errno_text(err) + ")." + std::string(kNothingReplaced));
    }
    if (::rename(temp.c_str(), program.c_str()) != 0) {
        const int err = errno;
        ::unlink(temp.c_str());
        return make_error("The update could not be installed: " + program.string() + " cannot be replaced (" +
                          errno_text(err) + ")." + std::string(kNothingReplaced));
    }
    // Flushing the folder makes the rename itself durable. The new program is already in place, so
    // a failure here is not reported.
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return {};
}

}  // namespace quorv::update
