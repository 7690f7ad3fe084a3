/*
 * Opens a terminal non-blocking, sets it up through termios, and moves bytes with poll() deciding
 * how long to wait. open() hands the descriptor to a SerialLine at once, so each later failure
 * closes it. Rates in the B* table are set together with the raw mode; others need a second step
 * through detail::set_line_rate_any. Calls interrupted by a signal are repeated, and other system
 * failures return errno's text.
 */
#include "platform/serial_line.hpp"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace quorv::platform {

namespace {

// Must be called right after the failing call, before anything else can change errno.
Error system_error_now() {
    return make_error(Errc::io, std::strerror(errno));
}

// The B* constant of a standard rate; 0 when the rate has none.
speed_t standard_speed(std::uint32_t baud) {
    struct Entry {
        std::uint32_t baud;
        speed_t speed;
    };
    static constexpr Entry kTable[] = {
        {50, B50},           {75, B75},           {110, B110},         {134, B134},
        {150, B150},         {200, B200},         {300, B300},         {600, B600},
        {1200, B1200},       {1800, B1800},       {2400, B2400},       {4800, B4800},
        {9600, B9600},       {19200, B19200},     {38400, B38400},     {57600, B57600},
        {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
        {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000},
        {1500000, B1500000}, {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000},
        {3500000, B3500000}, {4000000, B4000000},
    };
    for (const Entry& e : kTable)
        if (e.baud == baud) return e.speed;
    return 0;
}

Status configure(int fd, std::uint32_t baud) {
    termios tio{};
    if (::tcgetattr(fd, &tio) != 0) return system_error_now();
    ::cfmakeraw(&tio);
    tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS);
    tio.c_cflag |= CS8 | CLOCAL | CREAD;
    tio.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    // With both at 0 the driver never holds a read back to gather bytes; the waiting is left to
    // poll() in read().
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    // 115200 gives B115200 and is set below. 250000 is not in the table and gives 0, so the old
    // rate stays until set_line_rate_any replaces it.
    const speed_t speed = standard_speed(baud);
    if (speed != 0 && ::cfsetspeed(&tio, speed) != 0) return system_error_now();
    if (::tcsetattr(fd, TCSANOW, &tio) != 0) return system_error_now();
    // Has to follow tcsetattr: it reads the current settings back and changes only the rate, so
    // the raw mode set above is kept.
    if (speed == 0) return detail::set_line_rate_any(fd, baud);
    return ok_status();
}

}  // namespace

SerialLine::SerialLine(SerialLine&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

SerialLine& SerialLine::operator=(SerialLine&& other) noexcept {
    // Without this check a self-move would close the descriptor it is meant to keep.
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

SerialLine::~SerialLine() {
    if (fd_ >= 0) ::close(fd_);
}

Result<SerialLine> SerialLine::open(const std::string& path, std::uint32_t baud) {
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return system_error_now();
    SerialLine line(fd);
    // The error is built from errno before the destructor of line closes the descriptor.
    if (!::isatty(fd)) return system_error_now();
    // Refused here because standard_speed() uses 0 for "not in the table".
    if (baud == 0) return make_error(Errc::invalid_argument, "Invalid baud rate: 0");
    if (Status s = configure(fd, baud); !s) return s.error();
    return line;
}

Result<SerialLine> SerialLine::clone() const {
    // Unlike plain dup(), this sets close-on-exec on the copy. Both descriptors share one open
    // file, so O_NONBLOCK and the line settings hold for both.
    const int fd = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) return system_error_now();
    return SerialLine(fd);
}

Result<SerialRead> SerialLine::read(std::span<std::uint8_t> buffer, std::chrono::milliseconds limit) {
    pollfd p{fd_, POLLIN, 0};
    int ready = 0;
    do ready = ::poll(&p, 1, static_cast<int>(limit.count()));
    while (ready < 0 && errno == EINTR);
    if (ready < 0) return system_error_now();
    // Past this point poll() may also have woken for a hangup or an error, which it reports
    // unasked; the read below tells which.
    if (ready == 0) return SerialRead{SerialRead::Kind::timed_out, 0};
    for (;;) {
        const ssize_t n = ::read(fd_, buffer.data(), buffer.size());
        if (n > 0) return SerialRead{SerialRead::Kind::data, static_cast<std::size_t>(n)};
        if (n == 0) return SerialRead{SerialRead::Kind::end, 0};
        if (errno == EINTR) continue;
        // The bytes can be gone by now, for instance taken through a clone, and that counts as a
        // timeout, not an error.
        if (errno == EAGAIN || errno == EWOULDBLOCK) return SerialRead{SerialRead::Kind::timed_out, 0};
        return system_error_now();
    }
}

Status SerialLine::write_all(std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
        if (n > 0) {
            // A write may take only part: if 40 of 100 bytes go out, the loop goes on with the
            // last 60.
            bytes = bytes.subspan(static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd p{fd_, POLLOUT, 0};
            // The 100 ms bound only paces the retries; when it runs out, the write is tried again.
            if (::poll(&p, 1, 100) < 0 && errno != EINTR) return system_error_now();
            // A line that has gone would otherwise keep waking poll() and spin this loop.
            if (p.revents & (POLLERR | POLLHUP | POLLNVAL)) return make_error(Errc::io, std::strerror(EIO));
            continue;
        }
        return system_error_now();
    }
    return ok_status();
}

Status SerialLine::flush() {
    while (::tcdrain(fd_) != 0) {
        if (errno != EINTR) return system_error_now();
    }
    return ok_status();
}

Result<std::uint32_t> serial_line_rate(int fd) {
    return detail::line_rate_any(fd);
}

}  // namespace quorv::platform
