// Room in winpr's list of loggers, made once per process before FreeRDP runs anything.
//
// winpr 2 keeps every logger in one array under its root and looks a name up in that array without
// the lock that guards its growth. A thread that asks for the first logger of a new name can move
// the array (a doubling realloc) while another thread reads it, and the reader then follows a freed
// pointer: a crash inside WLog_Get, seen on a session thread in freerdp_connect while FreeRDP's own
// threads (and, in the tests, an in-process RDP server) made their first loggers. FreeRDP 2 and
// winpr name about 150 loggers; once the array has room for 512 it never moves for them.
//
// Call it where no FreeRDP thread can run yet: the driver calls it before each session (only the
// first call does anything), an in-process test server before it listens.
#pragma once

#include <winpr/wlog.h>

#include <mutex>
#include <string>

namespace quorv::rdp {

inline void reserve_freerdp_loggers() {
    static std::once_flag once;
    std::call_once(once, [] {
        // The array starts with room for 16 and doubles when full: 257 loggers of our own take it
        // to 512, leaving about 250 places for the loggers FreeRDP makes later.
        for (int i = 0; i < 257; ++i) (void)WLog_Get(("quorv.rdp.reserved." + std::to_string(i)).c_str());
    });
}

}  // namespace quorv::rdp
