// The sentence for a server whose algorithms and Quorv's have nothing in common (an old server
// that offers only weak key exchanges, ciphers, MACs or host key types): what it offers, what
// Quorv offered, and how a saved session can allow one of the server's, instead of the SSH
// library's own dump.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quorv::ssh::connect {

// The sentence for the library's "kex error : no match for method {method}: server [{names}],
// client [{names}]"; none for any other text.
std::optional<std::string> explain_algorithm_mismatch(std::string_view library_text);

}  // namespace quorv::ssh::connect
