// The rates outside the standard B* table: the second termios interface with BOTHER. Kept in a
// file of its own because the kernel's termios header cannot share a unit with the C library's.
#include <asm/ioctls.h>
#include <asm/termbits.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/serial_line.hpp"

extern "C" int ioctl(int fd, unsigned long request, ...);

namespace quorv::platform::detail {

Status set_line_rate_any(int fd, std::uint32_t baud) {
    struct termios2 tio {};
    if (ioctl(fd, TCGETS2, &tio) != 0) return make_error(Errc::io, std::strerror(errno));
    tio.c_cflag &= ~static_cast<tcflag_t>(CBAUD | (CBAUD << IBSHIFT));
    tio.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
    tio.c_ispeed = baud;
    tio.c_ospeed = baud;
    if (ioctl(fd, TCSETS2, &tio) != 0) return make_error(Errc::io, std::strerror(errno));
    return ok_status();
}

Result<std::uint32_t> line_rate_any(int fd) {
    struct termios2 tio {};
    if (ioctl(fd, TCGETS2, &tio) != 0) return make_error(Errc::io, std::strerror(errno));
    return static_cast<std::uint32_t>(tio.c_ospeed);
}

}  // namespace quorv::platform::detail
