// Replacing an OpenSSH known_hosts file with a rewritten text (the server announced new host
// keys and the host's UpdateHostKeys applies them). The known_hosts library does the work:
// under an exclusive lock on the file, through a complete, flushed temporary file renamed over
// it, with the previous text kept beside it as "<name>.old". Blocking: call it on the blocking
// pool.
#pragma once

#include "ssh/knownhosts/hostfile_write.hpp"

namespace quorv::ssh::hostkeys {

using knownhosts::KnownHostsRewrite;
using knownhosts::replace_known_hosts_file;

}  // namespace quorv::ssh::hostkeys
