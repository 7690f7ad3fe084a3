#include "vnc/status.hpp"

#include <boost/json/object.hpp>
#include <boost/json/serialize.hpp>

namespace quorv::vnc {

std::string status_json(const DesktopConnected&) {
    return R"({"state":"connected"})";
}

std::string status_json(const DesktopClosed& closed) {
    boost::json::object o{{"state", "closed"}, {"reason", closed.reason}};
    return boost::json::serialize(o);
}

std::string status_json(const DesktopError& error) {
    boost::json::object o{{"state", "error"}, {"message", error.message}};
    return boost::json::serialize(o);
}

std::string status_event_name(std::string_view id) {
    return "vnc-status-" + std::string(id);
}

}  // namespace quorv::vnc
