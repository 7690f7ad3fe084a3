// libFuzzer target: the RemoteApp server PDUs as FreeRDP's rail channel fills its structures from
// the server's bytes, read into our records and run through the channel's client state. Each input
// byte picks the next PDU and the bytes after it fill its structure (an execute result's
// executable name with a length of its own, the application id's fixed arrays filled whole,
// without a NUL where the server sends none). Whatever the server sends, every text read is UTF-8
// and no longer than its UTF-16 units allow, and the client state answers each PDU or refuses it
// with a sentence.
//
// Seeds (fuzz/seeds/rdp_rail_fields/), the order a Windows server speaks in: a handshake, an
// extended handshake and the execute result of the launch; an application id answer of each form.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "input_bytes.hpp"
#include "rdp/rail_fields.hpp"
#include "text/utf8.hpp"

using namespace quorv;
using namespace quorv::rdp;

namespace {

void check_text(const std::string& text, std::size_t units) {
    if (!text::is_valid_utf8(text) || text.size() > units * 3) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzing::InputBytes in(data, size);
    rail::Client client(0x1DB1, 0x0F, 1920, 1080);
    while (!in.empty()) {
        rail::ServerPdu pdu = rail::server::TaskbarInfo{};
        switch (in.u8() % 9) {
            case 0:
                pdu = rail::server::Handshake{in.u32()};
                break;
            case 1:
                pdu = rail::server::HandshakeEx{in.u32(), in.u32()};
                break;
            case 2: {
                RAIL_EXEC_RESULT_ORDER order{};
                order.flags = in.u16();
                order.execResult = in.u16();
                order.rawResult = in.u32();
                std::vector<BYTE> name(in.u16() % 1024);
                order.exeOrFile.length = static_cast<UINT16>(in.fill(name.data(), name.size()));
                order.exeOrFile.string = name.empty() ? nullptr : name.data();
                const auto result = read_execute_result(order);
                check_text(result.executable, order.exeOrFile.length / 2 + 1);
                pdu = result;
                break;
            }
            case 3: {
                RAIL_GET_APPID_RESP_ORDER order{};
                order.windowId = in.u32();
                in.fill(order.applicationId, sizeof(order.applicationId));
                const auto id = read_application_id(order);
                check_text(id.application_id, 260);
                pdu = id;
                break;
            }
            case 4: {
                RAIL_GET_APPID_RESP_EX order{};
                order.windowID = in.u32();
                in.fill(order.applicationID, sizeof(order.applicationID));
                order.processId = in.u32();
                in.fill(order.processImageName, sizeof(order.processImageName));
                const auto id = read_application_id(order);
                check_text(id.application_id, 260);
                if (!id.process_image_name) __builtin_trap();
                check_text(*id.process_image_name, 260);
                pdu = id;
                break;
            }
            case 5: {
                RAIL_SYSPARAM_ORDER order{};
                order.param = in.u32();
                order.setScreenSaveActive = in.u8() & 1;
                order.setScreenSaveSecure = in.u8() & 1;
                const auto parameters = read_system_parameters(order);
                if (parameters.value > 1) __builtin_trap();
                pdu = parameters;
                break;
            }
            case 6: {
                RAIL_COMPARTMENT_INFO_ORDER order{in.u32(), in.u32(), in.u32(), in.u32()};
                pdu = read_compartment(order);
                break;
            }
            case 7:
                pdu = rail::server::Cloak{in.u32(), (in.u8() & 1) != 0};
                break;
            case 8:
                (void)client.submit(rail::Execute{0, "notepad.exe", "", ""});
                continue;
        }
        (void)client.process(pdu);
        (void)client.take_events();
    }
    return 0;
}
