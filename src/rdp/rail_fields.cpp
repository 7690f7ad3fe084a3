#include "rdp/rail_fields.hpp"

#include <span>
#include <string>

#include "rdp/drive_pdu.hpp"

namespace quorv::rdp {

namespace {

constexpr std::uint32_t kSpiSetScreenSaveActive = 0x0011;
constexpr std::uint32_t kSpiSetScreenSaveSecure = 0x0077;
// The application id and process image name are arrays of this many UTF-16 units.
constexpr std::size_t kRailNameUnits = 260;

std::string text_of(const WCHAR* text, std::size_t capacity) {
    return drive::utf16le_to_utf8(std::span(
        reinterpret_cast<const std::uint8_t*>(text),  // NOLINT(cppcoreguidelines-pro-type-reinterpret-cast)
        capacity * sizeof(WCHAR)));
}

}  // namespace

rail::server::ExecuteResult read_execute_result(const RAIL_EXEC_RESULT_ORDER& order) {
    rail::server::ExecuteResult result{order.flags, order.execResult, order.rawResult, {}};
    if (order.exeOrFile.string)
        result.executable = drive::utf16le_to_utf8(std::span(order.exeOrFile.string, order.exeOrFile.length));
    return result;
}

rail::server::SystemParameters read_system_parameters(const RAIL_SYSPARAM_ORDER& order) {
    std::uint8_t value = 0;
    if (order.param == kSpiSetScreenSaveActive) value = order.setScreenSaveActive ? 1 : 0;
    if (order.param == kSpiSetScreenSaveSecure) value = order.setScreenSaveSecure ? 1 : 0;
    return rail::server::SystemParameters{order.param, value};
}

rail::server::Compartment read_compartment(const RAIL_COMPARTMENT_INFO_ORDER& order) {
    return rail::server::Compartment{order.ImeState, order.ImeConvMode, order.ImeSentenceMode,
                                     order.KanaMode};
}

rail::server::ApplicationId read_application_id(const RAIL_GET_APPID_RESP_ORDER& order) {
    static_assert(sizeof(order.applicationId) / sizeof(WCHAR) == kRailNameUnits);
    return rail::server::ApplicationId{order.windowId, text_of(order.applicationId, kRailNameUnits), {}, {}};
}

rail::server::ApplicationId read_application_id(const RAIL_GET_APPID_RESP_EX& order) {
    static_assert(sizeof(order.applicationID) / sizeof(WCHAR) == kRailNameUnits);
    static_assert(sizeof(order.processImageName) / sizeof(WCHAR) == kRailNameUnits);
    return rail::server::ApplicationId{order.windowID, text_of(order.applicationID, kRailNameUnits),
                                       order.processId, text_of(order.processImageName, kRailNameUnits)};
}

}  // namespace quorv::rdp
