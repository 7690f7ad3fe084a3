// FreeRDP 2 makes the stream methods of its sockets and of TLS on first use, without a lock: a
// session that connects while another makes them can get a method half made and crash (seen as a
// TLS stream without its SSL object). They are made here once per process, before any session
// connects; every later call returns at once.
#pragma once

namespace quorv::rdp {

void make_stream_methods_once();

}  // namespace quorv::rdp
