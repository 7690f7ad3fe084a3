// Keyboard, Unicode and pointer events handed to FreeRDP's input. An event of a kind that the
// server's input capabilities leave out (Unicode keys on a server without Unicode input) is
// dropped: the session goes on, and the first drop of each kind is logged once.
#pragma once

#include <freerdp/freerdp.h>

#include <string>
#include <string_view>

#include "rdp/events.hpp"

namespace quorv::rdp {

class InputSender {
  public:
    explicit InputSender(std::string log_id) : log_id_(std::move(log_id)) {}

    // False only when FreeRDP could not send an event the server takes (the connection failed).
    bool send(rdpInput* input, const rdpSettings* settings, const FastPathEvent& event);

  private:
    void note_dropped(bool& logged, std::string_view kind);

    std::string log_id_;
    bool unicode_dropped_ = false;
};

}  // namespace quorv::rdp
