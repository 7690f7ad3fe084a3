// The sessions module: saved sessions and their folder tree. It owns the session, folder and
// session-log records and their JSON form (records.hpp), the route context that approvals are
// bound to (route_context.hpp), finding records across the internal and user vaults (lookup.hpp),
// the session catalogue operations (catalog.hpp), the folder tree operations (folders.hpp), the
// trust seam (trust.hpp) and small helpers other features call (helpers.hpp).
#pragma once

#include "sessions/approval_mode.hpp"
#include "sessions/catalog.hpp"
#include "sessions/folders.hpp"
#include "sessions/forward_text.hpp"
#include "sessions/lookup.hpp"
#include "sessions/records.hpp"
#include "sessions/route_context.hpp"
#include "sessions/trust.hpp"
