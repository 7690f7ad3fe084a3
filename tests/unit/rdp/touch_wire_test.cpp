// The input channel's messages byte by byte, and the client's channel state (open, the server's
// version, ready, suspended) against a recording stand-in for FreeRDP's channel interface.
#include <gtest/gtest.h>

#include "rdp/touch_addin.hpp"
#include "rdp/touch_wire.hpp"

namespace quorv::rdp::touch {
namespace {

using Bytes = std::vector<std::uint8_t>;
constexpr std::uint32_t kDownFlags = kDown | kInRange | kInContact;

Bytes one_contact(std::int32_t x, std::uint64_t offset = 0) {
    auto m = wire::touch_event({Frame{{Contact{3, x, 0, kDownFlags, {}, {}, {}}}}}, offset);
    return m ? *m : Bytes{};
}

TEST(TouchWire, ATouchEventIsEncodedAsTheProtocolLaysItOut) {
    const auto m = wire::touch_event({Frame{{Contact{3, 100, -5, kDownFlags, {}, {}, 512}}}}, 0);
    ASSERT_TRUE(m.ok());
    const Bytes want = {0x03, 0x00, 0x12, 0x00, 0x00, 0x00,  // event, length 18
                        0x00,                                // encode time
                        0x01,                                // one frame
                        0x01, 0x00,                          // one contact, offset 0
                        0x03, 0x04,                          // id 3, pressure present
                        0x40, 0x64,                          // x 100
                        0x25,                                // y -5
                        0x19,                                // down, in range, in contact
                        0x42, 0x00};                         // pressure 512
    EXPECT_EQ(*m, want);
}

TEST(TouchWire, CoordinatesUseTheShortestFormAndTheirLimits) {
    struct Case {
        std::int32_t x;
        Bytes bytes;  // empty: refused
    };
    const Case cases[] = {
        {0, {0x00}},
        {0x1F, {0x1F}},
        {-0x1F, {0x3F}},
        {0x20, {0x40, 0x20}},
        {-0x20, {0x60, 0x20}},
        {0x1FFF, {0x5F, 0xFF}},
        {0x2000, {0x80, 0x20, 0x00}},
        {0x1FFFFF, {0x9F, 0xFF, 0xFF}},
        {0x200000, {0xC0, 0x20, 0x00, 0x00}},
        {0x1FFFFFFF, {0xDF, 0xFF, 0xFF, 0xFF}},
        {-0x1FFFFFFF, {0xFF, 0xFF, 0xFF, 0xFF}},
        {0x20000000, {}},
        {INT32_MIN, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.x);
        const auto m = wire::touch_event({Frame{{Contact{3, c.x, 0, kDownFlags, {}, {}, {}}}}}, 0);
        if (c.bytes.empty()) {
            ASSERT_FALSE(m.ok());
            EXPECT_EQ(m.error().message, "touch frame 0 contact 0: x too large for the input channel");
            continue;
        }
        ASSERT_TRUE(m.ok());
        ASSERT_EQ(m->size(), 12 + c.bytes.size() + 2);
        EXPECT_EQ(Bytes(m->begin() + 12, m->begin() + 12 + static_cast<long>(c.bytes.size())), c.bytes);
        EXPECT_EQ((*m)[2], m->size());  // the length field counts the whole message
    }
}

TEST(TouchWire, OnlyTheFirstFrameCarriesTheOffsetSinceThePreviousFrame) {
    EXPECT_EQ(one_contact(0, 0x1F)[9], 0x1F);
    const auto two_bytes = one_contact(0, 0x20);
    EXPECT_EQ(Bytes(two_bytes.begin() + 9, two_bytes.begin() + 11), (Bytes{0x20, 0x20}));
    const auto m = wire::touch_event(
        {Frame{{Contact{1, 0, 0, kDownFlags, {}, {}, {}}}}, Frame{{Contact{1, 0, 0, kUp, {}, {}, {}}}}}, 5);
    ASSERT_TRUE(m.ok());
    const Bytes want = {0x03, 0x00, 0x16, 0x00, 0x00, 0x00, 0x00,       0x02,  // two frames
                        0x01, 0x05, 0x01, 0x00, 0x00, 0x00, kDownFlags,        // frame 1: offset 5
                        0x01, 0x00, 0x01, 0x00, 0x00, 0x00, kUp};              // frame 2: offset 0
    EXPECT_EQ(*m, want);
}

TEST(TouchWire, APenEventCarriesEveryPresentField) {
    const PenContact pen{2, 1, 2, kDownFlags, 0x1, 1024, 359, -90, 90};
    const auto m = wire::pen_event({PenFrame{{pen}}}, 0);
    ASSERT_TRUE(m.ok());
    const Bytes want = {0x08, 0x00, 0x18,       0x00, 0x00, 0x00,
                        0x00, 0x01, 0x01,       0x00, 0x02, 0x1F,  // device 2, all five fields
                        0x01, 0x02, kDownFlags,                    // x, y, flags
                        0x01,                                      // pen flags: barrel button
                        0x44, 0x00,                                // pressure 1024
                        0x81, 0x67,                                // rotation 359
                        0xC0, 0x5A,                                // tilt x -90
                        0x80, 0x5A};                               // tilt y 90
    EXPECT_EQ(*m, want);
}

TEST(TouchWire, ReadyAnswerDismissAndServerMessages) {
    EXPECT_EQ(wire::client_ready(0, wire::kVersion2, 10),
              (Bytes{0x02, 0x00, 0x10, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x00, 0x02, 0x00, 0x0A, 0x00}));
    EXPECT_EQ(wire::dismiss_hovering(7), (Bytes{0x06, 0x00, 0x07, 0, 0, 0, 0x07}));

    const auto v1 = wire::read_server_message(Bytes{0x01, 0, 10, 0, 0, 0, 0x00, 0x00, 0x01, 0x00});
    ASSERT_TRUE(v1.ok());
    EXPECT_EQ(v1->event, wire::kServerReady);
    EXPECT_EQ(v1->version, wire::kVersion1);
    const auto v3 = wire::read_server_message(Bytes{0x01, 0, 14, 0, 0, 0, 0, 0, 3, 0, 1, 0, 0, 0});
    ASSERT_TRUE(v3.ok());
    EXPECT_EQ(v3->features, 1U);
    EXPECT_FALSE(wire::read_server_message(Bytes{0x01, 0, 10, 0, 0, 0, 0, 0, 3, 0}).ok());
    EXPECT_FALSE(wire::read_server_message(Bytes{0x01, 0, 6, 0, 0, 0}).ok());
    EXPECT_FALSE(wire::read_server_message(Bytes{0x04, 0, 6, 0}).ok());
    const auto suspend = wire::read_server_message(Bytes{0x04, 0, 6, 0, 0, 0});
    ASSERT_TRUE(suspend.ok());
    EXPECT_EQ(suspend->event, wire::kSuspendTouch);
}

// Records what the client writes, as FreeRDP's channel would send it.
struct RecordingChannel {
    IWTSVirtualChannel iface{};
    std::vector<Bytes> written;
    UINT answer = CHANNEL_RC_OK;

    RecordingChannel() {
        iface.Write = [](IWTSVirtualChannel* c, ULONG size, const BYTE* data, void*) -> UINT {
            auto* self = reinterpret_cast<RecordingChannel*>(
                c);  // NOLINT(cppcoreguidelines-pro-type-reinterpret-cast)
            if (self->answer != CHANNEL_RC_OK) return self->answer;
            self->written.emplace_back(data, data + size);
            return CHANNEL_RC_OK;
        };
    }
};

Bytes ready_from(std::uint32_t version) {
    Bytes b = {0x01, 0, 10, 0, 0, 0};
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(version >> (8 * i)));
    return b;
}

TEST(InputChannelClient, SendsOnlyWhenOpenReadyAndNotSuspendedAndPenFromVersionTwo) {
    RecordingChannel channel;
    auto client = std::make_shared<InputChannelClient>();
    const std::vector<Frame> touch = {Frame{{Contact{1, 1, 1, kDownFlags, {}, {}, {}}}}};
    const std::vector<PenFrame> pen = {PenFrame{{PenContact{1, 1, 1, kDownFlags, {}, {}, {}, {}, {}}}}};

    EXPECT_EQ(client->send_touch(touch).outcome, TouchSend::NotNow);  // not open
    client->opened(&channel.iface);
    EXPECT_EQ(client->send_touch(touch).outcome, TouchSend::NotNow);  // open, not ready
    EXPECT_EQ(client->dismiss_hovering(1).outcome, TouchSend::NotNow);
    EXPECT_TRUE(channel.written.empty());

    EXPECT_EQ(client->received(ready_from(wire::kVersion1)), CHANNEL_RC_OK);
    ASSERT_EQ(channel.written.size(), 1U);
    EXPECT_EQ(channel.written[0], wire::client_ready(0, wire::kVersion2, 10));
    EXPECT_EQ(client->send_touch(touch).outcome, TouchSend::Sent);
    EXPECT_EQ(client->send_pen(pen).outcome, TouchSend::NotNow);  // version 1: no pen
    EXPECT_EQ(channel.written.size(), 2U);

    EXPECT_EQ(client->received(ready_from(wire::kVersion2)), CHANNEL_RC_OK);
    EXPECT_EQ(client->send_pen(pen).outcome, TouchSend::Sent);
    EXPECT_EQ(channel.written.back()[0], wire::kPenEvent);

    EXPECT_EQ(client->received(Bytes{0x04, 0, 6, 0, 0, 0}), CHANNEL_RC_OK);  // suspend
    const auto before = channel.written.size();
    EXPECT_EQ(client->send_touch(touch).outcome, TouchSend::NotNow);
    EXPECT_EQ(client->send_pen(pen).outcome, TouchSend::NotNow);
    EXPECT_EQ(client->dismiss_hovering(9).outcome, TouchSend::Sent);
    EXPECT_EQ(channel.written.size(), before + 1);
    EXPECT_EQ(client->received(Bytes{0x05, 0, 6, 0, 0, 0}), CHANNEL_RC_OK);  // resume
    EXPECT_EQ(client->send_touch(touch).outcome, TouchSend::Sent);

    // An encoding failure writes nothing; a refused write is reported as such.
    const std::vector<Frame> far = {Frame{{Contact{1, 0x20000000, 1, kDownFlags, {}, {}, {}}}}};
    const auto written = channel.written.size();
    EXPECT_EQ(client->send_touch(far).outcome, TouchSend::Failed);
    EXPECT_EQ(channel.written.size(), written);
    channel.answer = ERROR_INTERNAL_ERROR;
    EXPECT_EQ(client->send_touch(touch).outcome, TouchSend::WriteFailed);

    client->closed();
    EXPECT_EQ(client->send_touch(touch).outcome, TouchSend::NotNow);
    EXPECT_EQ(client->dismiss_hovering(1).outcome, TouchSend::NotNow);
}

TEST(InputChannelClient, AMalformedServerMessageIsRefusedAndChangesNothing) {
    RecordingChannel channel;
    auto client = std::make_shared<InputChannelClient>();
    client->opened(&channel.iface);
    EXPECT_NE(client->received(Bytes{0x01, 0, 6, 0, 0, 0}), CHANNEL_RC_OK);
    EXPECT_FALSE(client->server_version().has_value());
    EXPECT_TRUE(channel.written.empty());
}

// FreeRDP's channel notices carry an interface pointer: only ours attaches a client; FreeRDP's own
// input client's context (which starts with a pointer too) is ignored.
TEST(TouchChannel, OnlyOurChannelNoticeAttachesAndItsDetachEndsIt) {
    auto client = std::make_shared<InputChannelClient>();
    RecordingChannel channel;
    client->opened(&channel.iface);
    ASSERT_EQ(client->received(ready_from(wire::kVersion2)), CHANNEL_RC_OK);
    const std::vector<Frame> touch = {Frame{{Contact{1, 1, 1, kDownFlags, {}, {}, {}}}}};

    struct ForeignContext {
        void* handle;
    };
    int foreign_plugin = 0;
    ForeignContext foreign{&foreign_plugin};
    TouchChannel session;
    session.attach(&foreign);
    session.attach(nullptr);
    EXPECT_EQ(session.send_touch(touch).outcome, TouchSend::NotNow);

    const InputChannelNotice forged{&foreign_plugin, client};
    EXPECT_EQ(input_client_of(const_cast<InputChannelNotice*>(&forged)), nullptr);

    EXPECT_EQ(input_client_of(nullptr), nullptr);

    InputChannelNotice notice = input_channel_notice(client);
    session.attach(&notice);
    EXPECT_EQ(session.send_touch(touch).outcome, TouchSend::Sent);
    session.detach(&foreign);  // another channel's notice
    EXPECT_EQ(session.send_touch(touch).outcome, TouchSend::Sent);
    session.detach(&notice);
    EXPECT_EQ(session.send_touch(touch).outcome, TouchSend::NotNow);
}

}  // namespace
}  // namespace quorv::rdp::touch
