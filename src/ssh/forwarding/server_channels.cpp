#include "ssh/forwarding/server_channels.hpp"
