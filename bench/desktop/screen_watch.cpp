/*
 * Times painted frames by reading their stamps off an X screen. A thread started by the
 * constructor owns the X connection, waits for damage, copies the stamp area and passes each valid
 * stamp to one of two tallies. Callers read those tallies while it runs. The destructor raises a
 * flag and joins the thread.
 */
#include "screen_watch.hpp"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>
#include <poll.h>

#include "stamp.h"

namespace quorv::bench::desktop {

ScreenWatch::ScreenWatch(std::string display, int left, int top)
    : display_(std::move(display)), left_(left), top_(top) {
    thread_ = std::thread([this] { watch(); });
}

ScreenWatch::~ScreenWatch() {
    stop_ = true;
    thread_.join();
}

std::string ScreenWatch::failure() const {
    return failed_ ? "cannot watch display " + display_ + " (no X server or no DAMAGE extension)" : "";
}

void ScreenWatch::watch() {
    Display* x = XOpenDisplay(display_.c_str());
    int damage_event = 0, damage_error = 0;
    // A failed open ends the thread early, leaving both tallies empty; `failure()` then gives the
    // reason.
    if (!x || !XDamageQueryExtension(x, &damage_event, &damage_error)) {
        failed_ = true;
        if (x) XCloseDisplay(x);
        return;
    }
    const Window root = DefaultRootWindow(x);
    // This level reports only when the damage region turns from empty to non-empty, so without the
    // subtract below no further event would come.
    const Damage damage = XDamageCreate(x, root, XDamageReportNonEmpty);
    XFlush(x);
    pollfd fd{ConnectionNumber(x), POLLIN, 0};
    while (!stop_) {
        // Events Xlib has already queued don't wake `poll`, hence the check first. The 20 ms
        // timeout bounds how long `stop_` goes unnoticed.
        if (XPending(x) == 0) {
            (void)poll(&fd, 1, 20);
            if (XPending(x) == 0) continue;
        }
        bool damaged = false;
        while (XPending(x) > 0) {
            XEvent event;
            XNextEvent(x, &event);
            if (event.type == damage_event + XDamageNotify) damaged = true;
        }
        if (!damaged) continue;
        // Clear first, then read: drawing after this read reports again.
        XDamageSubtract(x, damage, None, None);
        // The frame was on the screen before the read began: the read's own time is not counted.
        const std::uint64_t now = stamp_now_us();
        XImage* image = XGetImage(x, root, left_ + STAMP_LEFT, top_ + STAMP_TOP, STAMP_WIDTH,
                                  STAMP_AREA_HEIGHT, AllPlanes, ZPixmap);
        if (!image) continue;
        reads_.fetch_add(1);
        std::uint32_t frame = 0;
        std::uint64_t micros = 0;
        // 32 bits per pixel, little endian 0x00RRGGBB: blue, green, red, pad.
        const auto* data = reinterpret_cast<const std::uint8_t*>(image->data);
        const auto stride = static_cast<std::size_t>(image->bytes_per_line);
        if (image->bits_per_pixel == 32) {
            // The echo stamp starts 80 rows lower (64 of stamp, 16 of gap), inside the same
            // 144-row image.
            if (stamp_read(data, stride, 4, 2, 1, 0, &frame, &micros)) tally_.arrived(frame, micros, now);
            if (stamp_read(data + stride * (ECHO_TOP - STAMP_TOP), stride, 4, 2, 1, 0, &frame, &micros))
                echo_tally_.arrived(frame, micros, now);
        }
        XDestroyImage(image);
    }
    XDamageDestroy(x, damage);
    XCloseDisplay(x);
}

}  // namespace quorv::bench::desktop
