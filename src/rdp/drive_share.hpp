// A local folder shared with a remote-desktop session as a drive: the folder exactly as the user
// gave it and the drive name the server shows.
#pragma once

#include <string>

namespace quorv::rdp {

struct DriveShare {
    std::string path;
    std::string name;
};

// The drive name for a shared folder: its last component ("/" and "\" both separate; trailing ones
// are ignored) when that is valid UTF-8 and not empty, else the path without its trailing
// separators ("D:\" gives "D:").
std::string drive_name_for(const std::string& path);

}  // namespace quorv::rdp
