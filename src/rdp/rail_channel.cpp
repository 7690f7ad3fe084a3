/*
 * Connects FreeRDP's RAIL client channel to the protocol state in client_. The bound callbacks
 * turn server orders into rail::ServerPdu values, put them in inbox_ and call the wake-up; pump
 * later takes them out in order, gives them to client_ and sends its answers through FreeRDP's
 * encoders. Requests, the queue release and desktop size changes go out through the same send.
 * mutex_ guards the inbox and the attached context, and sending needs a context supplied by
 * attach.
 */
#include "rdp/rail_channel.hpp"

#include <freerdp/addin.h>
#include <freerdp/channels/channels.h>
#include <freerdp/client/channels.h>
#include <freerdp/client/rail.h>
#include <freerdp/rail.h>

#include <fmt/format.h>
#include <cstring>
#include <span>

#include "rdp/drive_pdu.hpp"
#include "rdp/rail_fields.hpp"

namespace quorv::rdp {

namespace {

// Valid only between attach and unbind, while custom points to the channel.
RailChannel& channel_of(RailClientContext* context) {
    return *static_cast<RailChannel*>(context->custom);
}

// Reports success to FreeRDP because the PDU is only queued here; an error in handling it comes
// out later as the result of pump.
UINT deliver(RailClientContext* context, rail::ServerPdu pdu) {
    channel_of(context).received(std::move(pdu));
    return CHANNEL_RC_OK;
}

// FreeRDP keeps plain function pointers, so these lambdas capture nothing and reach the channel
// through the context's custom pointer. A callback set here must also be cleared in unbind, or it
// would run later with a null custom.
void bind(RailClientContext* c) {
    // FreeRDP answers the server's handshake on its own, with a fixed build number, before it
    // tells us; the client state sends the answer itself, in its place in the initialization.
    c->ClientHandshake = [](RailClientContext*, const RAIL_HANDSHAKE_ORDER*) -> UINT {
        return CHANNEL_RC_OK;
    };
    c->ServerHandshake = [](RailClientContext* ctx, const RAIL_HANDSHAKE_ORDER* h) {
        return deliver(ctx, rail::server::Handshake{h->buildNumber});
    };
    c->ServerHandshakeEx = [](RailClientContext* ctx, const RAIL_HANDSHAKE_EX_ORDER* h) {
        return deliver(ctx, rail::server::HandshakeEx{h->buildNumber, h->railHandshakeFlags});
    };
    c->ServerExecuteResult = [](RailClientContext* ctx, const RAIL_EXEC_RESULT_ORDER* r) {
        return deliver(ctx, read_execute_result(*r));
    };
    c->ServerSystemParam = [](RailClientContext* ctx, const RAIL_SYSPARAM_ORDER* p) {
        return deliver(ctx, read_system_parameters(*p));
    };
    c->ServerLanguageBarInfo = [](RailClientContext* ctx, const RAIL_LANGBAR_INFO_ORDER* l) {
        return deliver(ctx, rail::server::LanguageBar{l->languageBarStatus});
    };
    // FreeRDP hands the server's Compartment Status Information to this member.
    c->ClientCompartmentInfo = [](RailClientContext* ctx, const RAIL_COMPARTMENT_INFO_ORDER* i) {
        return deliver(ctx, read_compartment(*i));
    };
    c->ServerGetAppIdResponse = [](RailClientContext* ctx, const RAIL_GET_APPID_RESP_ORDER* r) {
        return deliver(ctx, read_application_id(*r));
    };
    c->ServerGetAppidResponseExtended = [](RailClientContext* ctx, const RAIL_GET_APPID_RESP_EX* r) {
        return deliver(ctx, read_application_id(*r));
    };
    c->ServerZOrderSync = [](RailClientContext* ctx, const RAIL_ZORDER_SYNC* z) {
        return deliver(ctx, rail::server::ZOrderSync{z->windowIdMarker});
    };
    c->ServerCloak = [](RailClientContext* ctx, const RAIL_CLOAK* k) {
        return deliver(ctx, rail::server::Cloak{k->windowId, k->cloak != FALSE});
    };
    c->ServerPowerDisplayRequest = [](RailClientContext* ctx, const RAIL_POWER_DISPLAY_REQUEST* p) {
        return deliver(ctx, rail::server::PowerDisplayRequest{p->active != 0});
    };
    // For this order and the two below, only the fact that it came is passed on; its fields are
    // left out.
    c->ServerMinMaxInfo = [](RailClientContext* ctx, const RAIL_MINMAXINFO_ORDER*) {
        return deliver(ctx, rail::server::MinMaxInfo{});
    };
    c->ServerLocalMoveSize = [](RailClientContext* ctx, const RAIL_LOCALMOVESIZE_ORDER*) {
        return deliver(ctx, rail::server::MoveSize{});
    };
    c->ServerTaskBarInfo = [](RailClientContext* ctx, const RAIL_TASKBAR_INFO_ORDER*) {
        return deliver(ctx, rail::server::TaskbarInfo{});
    };
}

// Puts back FreeRDP's own handshake handler, saved by attach, and clears the rest. custom goes
// last, after the callbacks that dereference it.
void unbind(RailClientContext* c, pcRailClientHandshake handshake) {
    c->ClientHandshake = handshake;
    c->ServerHandshake = nullptr;
    c->ServerHandshakeEx = nullptr;
    c->ServerExecuteResult = nullptr;
    c->ServerSystemParam = nullptr;
    c->ServerLanguageBarInfo = nullptr;
    c->ServerGetAppIdResponse = nullptr;
    c->ServerGetAppidResponseExtended = nullptr;
    c->ServerZOrderSync = nullptr;
    c->ServerCloak = nullptr;
    c->ServerPowerDisplayRequest = nullptr;
    c->ServerMinMaxInfo = nullptr;
    c->ServerLocalMoveSize = nullptr;
    c->ServerTaskBarInfo = nullptr;
    c->ClientCompartmentInfo = nullptr;
    c->custom = nullptr;
}

// One client PDU through FreeRDP's encoder.
UINT send_message(RailClientContext* c, const rail::Message& message) {
    return std::visit(
        [c](const auto& m) -> UINT {
            using T = std::decay_t<decltype(m)>;
            if constexpr (std::is_same_v<T, rail::Handshake>) {
                RAIL_HANDSHAKE_ORDER order{m.build_number};
                // Goes through the saved handler, because the one now in the context is the stub
                // from bind, which would answer success and send nothing.
                return channel_of(c).send_handshake(c, &order);
            } else if constexpr (std::is_same_v<T, rail::ClientInformation>) {
                RAIL_CLIENT_STATUS_ORDER order{m.flags};
                return c->ClientInformation(c, &order);
            } else if constexpr (std::is_same_v<T, rail::SystemParameter>) {
                // FreeRDP sends the parameters whose bits are set in `params`, one PDU each.
                RAIL_SYSPARAM_ORDER order{};
                order.param = m.parameter;
                switch (m.parameter) {
                    // FreeRDP 2's client has no encoder for it and sends nothing; the work area
                    // that follows carries the same rectangle.
                    case rail::kSpiDisplayChange:
                        return CHANNEL_RC_OK;
                    case rail::kSpiSetWorkArea:
                        order.params = SPI_MASK_SET_WORK_AREA;
                        break;
                    case rail::kSpiSetDragFullWindows:
                        order.params = SPI_MASK_SET_DRAG_FULL_WINDOWS;
                        break;
                    case rail::kSpiSetKeyboardCues:
                        order.params = SPI_MASK_SET_KEYBOARD_CUES;
                        break;
                    case rail::kSpiSetKeyboardPref:
                        order.params = SPI_MASK_SET_KEYBOARD_PREF;
                        break;
                    case rail::kSpiSetMouseButtonSwap:
                        order.params = SPI_MASK_SET_MOUSE_BUTTON_SWAP;
                        break;
                    default:
                        // An unlisted parameter is refused before FreeRDP is called, and send
                        // turns this code into an error.
                        return ERROR_INVALID_PARAMETER;
                }
                // The value is copied into every field of its type, and the single bit in params
                // picks the one that is sent. For kSpiSetKeyboardCues with true, all four switches
                // hold TRUE but only the keyboard cues go out.
                if (const auto* rect = std::get_if<rail::Rect16>(&m.value)) {
                    const RECTANGLE_16 r{rect->left, rect->top, rect->right, rect->bottom};
                    order.workArea = r;
                    order.displayChange = r;
                } else {
                    // The value is a bool when it is not a rectangle; std::get would throw if the
                    // variant held anything else.
                    const BOOL on = std::get<bool>(m.value) ? TRUE : FALSE;
                    order.dragFullWindows = on;
                    order.keyboardCues = on;
                    order.keyboardPref = on;
                    order.mouseButtonSwap = on;
                }
                return c->ClientSystemParam(c, &order);
            } else if constexpr (std::is_same_v<T, rail::Execute>) {
                // The order takes pointers to mutable characters while the message is const, so it
                // gets local copies, which live until ClientExecute has returned.
                std::string program = m.executable;
                std::string dir = m.working_dir;
                std::string arguments = m.arguments;
                RAIL_EXEC_ORDER order{m.flags, program.data(), dir.data(), arguments.data()};
                return c->ClientExecute(c, &order);
            } else if constexpr (std::is_same_v<T, rail::Activate>) {
                RAIL_ACTIVATE_ORDER order{m.window_id, m.enabled ? TRUE : FALSE};
                return c->ClientActivate(c, &order);
            } else if constexpr (std::is_same_v<T, rail::SystemMenu>) {
                RAIL_SYSMENU_ORDER order{m.window_id, m.left, m.top};
                return c->ClientSystemMenu(c, &order);
            } else if constexpr (std::is_same_v<T, rail::SystemCommand>) {
                RAIL_SYSCOMMAND_ORDER order{m.window_id, m.command};
                return c->ClientSystemCommand(c, &order);
            } else if constexpr (std::is_same_v<T, rail::NotifyEvent>) {
                RAIL_NOTIFY_EVENT_ORDER order{m.window_id, m.notify_icon_id, m.message};
                return c->ClientNotifyEvent(c, &order);
            } else {
                // Takes whatever kind the branches above do not name, so a new message kind with a
                // window_id would compile and be sent as this request unless it gets its own
                // branch.
                RAIL_GET_APPID_REQ_ORDER order{m.window_id};
                return c->ClientGetAppIdRequest(c, &order);
            }
        },
        message);
}

}  // namespace

RailChannel::RailChannel(std::uint32_t build_number, std::uint32_t client_status_flags,
                         std::uint16_t desktop_width, std::uint16_t desktop_height,
                         std::function<void()> wake)
    : client_(build_number, client_status_flags, desktop_width, desktop_height), wake_(std::move(wake)) {}

// Without this, a context that outlives the channel would keep callbacks leading to a destroyed
// object.
RailChannel::~RailChannel() {
    std::lock_guard lock(mutex_);
    if (context_) unbind(context_, freerdp_handshake_);
}

bool RailChannel::load(rdpChannels* channels, rdpSettings* settings) {
    // The ENTRYEX flag and the cast belong together: the lookup returns a general entry type, and
    // the flag asks for the extended signature that the cast names.
    auto entry =
        reinterpret_cast<PVIRTUALCHANNELENTRYEX>(  // NOLINT(cppcoreguidelines-pro-type-reinterpret-cast)
            reinterpret_cast<void (*)()>(freerdp_channels_load_static_addin_entry(
                "rail", nullptr, nullptr, FREERDP_ADDIN_CHANNEL_STATIC | FREERDP_ADDIN_CHANNEL_ENTRYEX)));
    // A null entry means the addin was not found, and load then answers false without calling
    // FreeRDP's loader.
    return entry && freerdp_channels_client_load_ex(channels, settings, entry, settings) == 0;
}

void RailChannel::attach(RailClientContext* context) {
    std::lock_guard lock(mutex_);
    // Unbinding first matters even when the same context comes again: it restores FreeRDP's
    // handshake handler, so the line below saves that one and not the stub from bind.
    if (context_) unbind(context_, freerdp_handshake_);
    context_ = context;
    context->custom = this;
    // Must come before bind, which overwrites this member.
    freerdp_handshake_ = context->ClientHandshake;
    bind(context);
}

void RailChannel::detach(RailClientContext* context) {
    std::lock_guard lock(mutex_);
    // A late detach for a context that was already replaced leaves the current one bound.
    if (context != context_) return;
    unbind(context_, freerdp_handshake_);
    context_ = nullptr;
}

// The answer can be out of date once the lock is released; send checks the context again under its
// own lock.
bool RailChannel::attached() const {
    std::lock_guard lock(mutex_);
    return context_ != nullptr;
}

void RailChannel::received(rail::ServerPdu pdu) {
    {
        std::lock_guard lock(mutex_);
        inbox_.push_back(std::move(pdu));
    }
    // Called after the lock is released, so a wake-up that leads straight into pump does not meet
    // a mutex held here.
    if (wake_) wake_();
}

// Takes no lock because send already holds mutex_ when it gets here through send_message. With no
// saved handler, the error makes send report a refused PDU.
UINT RailChannel::send_handshake(RailClientContext* context, const RAIL_HANDSHAKE_ORDER* order) {
    return freerdp_handshake_ ? freerdp_handshake_(context, order) : ERROR_INVALID_PARAMETER;
}

Status RailChannel::send(const std::vector<rail::Message>& messages) {
    // Held for the whole batch, so detach cannot unbind the context midway and batches from two
    // callers do not mix.
    std::lock_guard lock(mutex_);
    // Checked before the context, so having nothing to send succeeds even when the channel is not
    // open.
    if (messages.empty()) return {};
    if (!context_) return make_error(Errc::unavailable, "the RAIL channel is not open");
    // Stops at the first refusal without undoing anything: if the second of three fails, the first
    // has gone out and the third is not tried.
    for (const auto& m : messages) {
        if (const UINT rc = send_message(context_, m); rc != CHANNEL_RC_OK)
            return make_error(Errc::io, fmt::format("the RAIL channel refused a PDU (error {})", rc));
    }
    return {};
}

// Runs until the inbox is empty, including PDUs that arrive meanwhile. On an error the current PDU
// is already removed, and those behind it stay for the next call.
Status RailChannel::pump() {
    for (;;) {
        std::optional<rail::ServerPdu> pdu;
        {
            std::lock_guard lock(mutex_);
            if (inbox_.empty()) return {};
            pdu = std::move(inbox_.front());
            inbox_.pop_front();
        }
        // The lock is released by now because send takes it again. client_ is called outside
        // mutex_ here and in the methods below, so that lock does not keep these calls apart.
        auto answer = client_.process(*pdu);
        if (!answer) return std::move(answer).error();
        if (auto sent = send(*answer); !sent) return sent;
    }
}

// The flag in the failure tells the two causes apart: false when client_ refused the request and
// nothing was sent, true when sending failed, perhaps after part of the messages went out.
std::optional<RailChannel::RequestFailure> RailChannel::request(const rail::Request& request) {
    auto messages = client_.submit(request);
    if (!messages) return RequestFailure{false, messages.message()};
    if (auto sent = send(*messages); !sent) return RequestFailure{true, sent.message()};
    return std::nullopt;
}

// Sends whatever client_ lets go from its queue; an empty list succeeds without a context.
Status RailChannel::release_queue() {
    auto messages = client_.release_queue();
    if (!messages) return std::move(messages).error();
    return send(*messages);
}

// client_ learns the new size whether or not a context is attached. The send result is discarded,
// so callers hear nothing of a closed channel or a refused PDU.
void RailChannel::set_desktop_size(std::uint16_t width, std::uint16_t height) {
    (void)send(client_.set_desktop_size(width, height));
}

}  // namespace quorv::rdp
