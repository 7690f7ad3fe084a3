#include "ipc/pwmanager/settings_commands.hpp"
