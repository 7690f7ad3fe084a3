// FreeRDP's last-error codes as this client reports them: the context of a failure ("TLS
// upgrade", "CredSSP", "connect", ...), its description, and the disconnects that are a normal end.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "rdp/events.hpp"

namespace quorv::rdp {

// The step a connect error belongs to; `fallback` when the code names none.
std::string_view error_context(std::uint32_t code, std::string_view fallback);
// The step a connection attempt failed in, by FreeRDP's connection state: a failure while the
// credentials are checked is CredSSP's, whatever the transport reported. FreeRDP resets the state
// when its CredSSP attempts are exhausted, so a failure back in the initial state after the server
// chose CredSSP (and before the connection completed) counts as CredSSP's too. `known` otherwise.
std::string_view state_context(int state, bool credssp_started, std::string_view known);
// FreeRDP's description of the code; for no code, "the connection ended".
std::string error_description(std::uint32_t code);
// The description of a failure in the CredSSP step: a refused logon, or a server that drops the
// connection on the credentials it was sent (as FreeRDP's servers do), says that the user name or
// password was not accepted; the account's own states (disabled, locked, expired) keep FreeRDP's.
std::string credssp_error_description(std::uint32_t code);
// A normal end told by the server (a disconnect or logoff by the user or an administrator, or no
// error at all); none for a failure.
std::optional<DisconnectReason> server_disconnect_reason(std::uint32_t code);
// Transport failures (reads and writes) that could be retried.
bool is_transport_error(std::uint32_t code);

}  // namespace quorv::rdp
