// The RemoteApp server PDUs as FreeRDP's rail channel hands them over, read into our own records:
// the fields taken as they are, and the UTF-16 texts (a length-counted executable name, the
// fixed arrays of 260 units of the application id and process image) up to their first NUL, with
// anything that is not UTF-16 shown as the replacement character.
#pragma once

#include <freerdp/rail.h>

#include "rdp/rail_client.hpp"

namespace quorv::rdp {

rail::server::ExecuteResult read_execute_result(const RAIL_EXEC_RESULT_ORDER& order);
rail::server::SystemParameters read_system_parameters(const RAIL_SYSPARAM_ORDER& order);
rail::server::Compartment read_compartment(const RAIL_COMPARTMENT_INFO_ORDER& order);
rail::server::ApplicationId read_application_id(const RAIL_GET_APPID_RESP_ORDER& order);
rail::server::ApplicationId read_application_id(const RAIL_GET_APPID_RESP_EX& order);

}  // namespace quorv::rdp
