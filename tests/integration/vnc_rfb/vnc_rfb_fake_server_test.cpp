// The client against a scripted server on 127.0.0.1: every protocol version and login path, the
// messages the client sends, and the malformed, oversized, stalled and broken cases, each ending
// with its sentence.
#include "fake_rfb_server.hpp"
#include "rfb_test_client.hpp"
#include "rfb_test_codec.hpp"
#include "runtime/deadline.hpp"
#include "vnc/rfb/connect.hpp"
#include "vnc/rfb/errors.hpp"
#include "vnc/rfb/jpeg.hpp"
#include "vnc/rfb/security.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/this_coro.hpp>

#include <chrono>

namespace quorv::vnc::rfb {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using testing::FakeConnection;
using testing::FakeRfbServer;
using testing::Out;

// Connects to the fake server and returns the handshake's outcome: the sentence a user sees, or "".
std::string handshake_sentence(std::uint16_t port, std::string password = "") {
    // Stays in place if the coroutine never reaches the assignment, so such a run cannot pass for
    // a successful login, which gives "".
    std::string sentence = "(not run)";
    testing::run_on_strand([&]() -> asio::awaitable<void> {
        ClientSettings settings;
        settings.password = password;
        auto client = co_await testing::connect_client(port, settings);
        sentence = client ? "" : auth_error_text(client.error());
        // Closing ends the script's wait_closed, and with it the join in the server's destructor.
        if (client) co_await (*client)->close();
    });
    return sentence;
}

TEST(RfbFakeServer, ClientAsksForItsPixelFormatAndEncodingsInOrder) {
    Bytes format;
    // Both variables are filled on the server's thread, so they are declared outside the block and
    // compared after it, when the destructor has joined that thread.
    std::vector<std::int32_t> encodings;
    {
        FakeRfbServer server([&](FakeConnection& c) {
            c.standard_handshake(64, 48);
            format = c.pixel_format_message;
            encodings = c.encodings;
            c.wait_closed();
        });
        EXPECT_EQ(handshake_sentence(server.port()), "");
    }  // the server's script has ended
    // SetPixelFormat: 32 bits, depth 24, little-endian, true colour, maxima 255, shifts 0, 8, 16.
    EXPECT_EQ(format, (Bytes{0, 0, 0, 0, 32, 24, 0, 1, 0, 255, 0, 255, 0, 255, 0, 8, 16, 0, 0, 0}));
    // Compared as an exact, ordered list: adding, dropping or moving an encoding in the client's
    // request has to be matched here.
    EXPECT_EQ(encodings, (std::vector<std::int32_t>{7, 16, 15, 1, 0, -239, -223, -308, -224}));
}

// One login: `script` plays the server, `password` is what the client is given and `sentence` is
// what handshake_sentence must return, with "" for a login that succeeds.
struct LoginCase {
    const char* name;
    std::function<void(FakeConnection&)> script;
    std::string password;
    std::string sentence;
};

// The server side of a VNC password login: checks the answer to a fixed challenge.
bool password_exchange(FakeConnection& c, const std::string& password) {
    Bytes challenge(16);
    // Sixteen distinct bytes, 0, 17, 34 and so on up to 15 * 17 = 255, the largest value a byte
    // holds.
    for (std::size_t i = 0; i < 16; ++i) challenge[i] = static_cast<std::uint8_t>(i * 17);
    c.send(challenge);
    const auto want = vnc_auth_response(password, challenge);
    // A client that closes early gives a short answer, which compares unequal and counts as a
    // wrong password.
    return c.recv(16) == Bytes(want->begin(), want->end());
}

// Ends the scripts whose login can succeed: takes the shared flag, announces an 8x8 desktop with a
// zeroed pixel format and an empty name, then holds the connection until the client closes.
// Security must be settled before this is called.
void finish_init(FakeConnection& c) {
    c.recv(1);
    c.send(Out().u16(8).u16(8).raw(Bytes(16, 0)).u32(0).bytes);
    c.wait_closed();
}

std::vector<LoginCase> login_cases() {
    const std::string unsupported(kTextUnsupportedLogin);
    return {
        {"3.3 none",
         [](FakeConnection& c) {
             // In 3.3 the server chooses the security type itself and sends it as a 32-bit number.
             // For type 1 the initialisation follows directly, without a security result in
             // between.
             c.send("RFB 003.003\n");
             c.recv(12);
             c.send(Out().u32(1).bytes);
             finish_init(c);
         },
         "", ""},
        {"3.3 password",
         [](FakeConnection& c) {
             c.send("RFB 003.003\n");
             c.recv(12);
             c.send(Out().u32(2).bytes);
             // password_exchange runs while the argument is being built, so the challenge and its
             // answer are over before the result word goes out.
             c.send(Out().u32(password_exchange(c, "s3cret") ? 0 : 1).bytes);
             finish_init(c);
         },
         "s3cret", ""},
        {"3.3 refused with a reason",
         [](FakeConnection& c) {
             c.send("RFB 003.003\n");
             c.recv(12);
             // Type 0 refuses the connection and is followed by a reason: its length, 11, and then
             // the 11 letters of "maintenance", which the client puts behind its own prefix.
             c.send(Out().u32(0).u32(11).text("maintenance").bytes);
             c.wait_closed();
         },
         "", "VNC Error with message: maintenance"},
        {"3.3 unknown type",
         [](FakeConnection& c) {
             c.send("RFB 003.003\n");
             c.recv(12);
             // 300 does not fit in a byte, and the expected sentence names it in full; a client
             // that cut the number to 8 bits would report 44.
             c.send(Out().u32(300).bytes);
             c.wait_closed();
         },
         "", "Unknow VNC security type: 300"},
        {"3.7 password",
         [](FakeConnection& c) {
             c.send("RFB 003.007\n");
             c.recv(12);
             // Two types on offer, 18 and then 2. The client has to pass over the first and answer
             // 2; with another answer the script returns, the connection closes and the sentence
             // is no longer empty.
             c.send(Bytes{2, 18, 2});
             if (c.recv(1) != Bytes{2}) return;
             c.send(Out().u32(password_exchange(c, "pw") ? 0 : 1).bytes);
             finish_init(c);
         },
         "pw", ""},
        {"3.7 wrong password",
         [](FakeConnection& c) {
             c.send("RFB 003.007\n");
             c.recv(12);
             c.send(Bytes{1, 2});
             c.recv(1);
             // The client is given "wrong", so the exchange fails and the result is 1. No reason
             // follows in 3.7, and the script keeps the connection open, so a client that waited
             // for a text would stall here.
             c.send(Out().u32(password_exchange(c, "right") ? 0 : 1).bytes);
             c.wait_closed();
         },
         "wrong", "Wrong VNC password"},
        {"3.8 wrong password with a reason",
         [](FakeConnection& c) {
             c.send("RFB 003.008\n");
             c.recv(12);
             c.send(Bytes{1, 2});
             c.recv(1);
             // In 3.8 a failed result is followed by a reason, here 21 bytes long. The expected
             // sentence is still the client's own and not the server's text. The client has an
             // empty password in this case, which fails the exchange like any other wrong one.
             c.send(Out()
                        .u32(password_exchange(c, "right") ? 0 : 1)
                        .u32(21)
                        .text("Authentication failed")
                        .bytes);
             c.wait_closed();
         },
         "", "Wrong VNC password"},
        {"3.8 no types, with a reason",
         [](FakeConnection& c) {
             c.send("RFB 003.008\n");
             c.recv(12);
             // A type count of 0 takes the place of the list and is followed by the reason: length
             // 7, then "go away".
             c.send(Out().u8(0).u32(7).text("go away").bytes);
             c.wait_closed();
         },
         "", "VNC Error with message: go away"},
        {"3.8 only TLS types",
         [](FakeConnection& c) {
             c.send("RFB 003.008\n");
             c.recv(12);
             // 19 and 18 must give the sentence for unsupported logins, unlike 77 in the next
             // case, which is reported as an unknown number.
             c.send(Bytes{2, 19, 18});
             c.wait_closed();
         },
         "", unsupported},
        {"3.8 an unknown type",
         [](FakeConnection& c) {
             c.send("RFB 003.008\n");
             c.recv(12);
             c.send(Bytes{1, 77});
             c.wait_closed();
         },
         "", "Unknow VNC security type: 77"},
        {"not an RFB server",
         [](FakeConnection& c) {
             // The connection stays open after this line, so the refusal has to come from the text
             // itself and not from the stream ending.
             c.send("SSH-2.0-OpenSSH_9.2\r\n");
             c.wait_closed();
         },
         "", "VNC Error with message: the server does not speak RFB"},
        {"desktop too large",
         [](FakeConnection& c) {
             c.send("RFB 003.008\n");
             c.recv(12);
             c.send(Bytes{1, 1});
             c.recv(1);
             c.send(Out().u32(0).bytes);
             c.recv(1);
             // The largest size the 16-bit fields can carry. At 4 bytes a pixel it would take
             // about 17 GB, so the client has to refuse it from the numbers alone.
             c.send(Out().u16(65535).u16(65535).raw(Bytes(16, 0)).u32(0).bytes);
             c.wait_closed();
         },
         "", "VNC Error with message: the desktop of 65535x65535 pixels is too large"},
        {"name too long",
         [](FakeConnection& c) {
             c.send("RFB 003.008\n");
             c.recv(12);
             c.send(Bytes{1, 1});
             c.recv(1);
             c.send(Out().u32(0).bytes);
             c.recv(1);
             // Announces a name of almost 2 GiB and sends none of it. The client must refuse on
             // the length, because waiting for the text would stall on a connection the script
             // holds open.
             c.send(Out().u16(8).u16(8).raw(Bytes(16, 0)).u32(0x7FFFFFFF).bytes);
             c.wait_closed();
         },
         "", "VNC Error with message: the server sent a text that is too long"},
        // The client's version is read first: closing with it unread would reset the connection.
        {"closed during the handshake",
         [](FakeConnection& c) {
             c.send("RFB 003.008\n");
             c.recv(12);
         },
         "", "End of file"},
    };
}

TEST(RfbFakeServer, LoginsOfEveryVersion) {
    for (const LoginCase& c : login_cases()) {
        SCOPED_TRACE(c.name);
        // A server accepts a single connection, so each case gets its own; its destructor joins
        // the script before the next case starts.
        FakeRfbServer server(c.script);
        EXPECT_EQ(handshake_sentence(server.port(), c.password), c.sentence);
    }
}

TEST(RfbFakeServer, OpenClientByNameAndItsTcpSentence) {
    {
        FakeRfbServer server([](FakeConnection& c) {
            if (c.standard_handshake(32, 16)) c.wait_closed();
        });
        std::string outcome = "(not run)";
        testing::run_on_strand([&]() -> asio::awaitable<void> {
            auto client = co_await open_client("localhost", server.port(), ClientSettings());
            // The width comes from the server's initialisation message, so "32" shows that the
            // whole handshake went through and not just the TCP connection.
            outcome = client ? std::to_string((*client)->info().width) : client.message();
            if (client) co_await (*client)->close();
        });
        EXPECT_EQ(outcome, "32");
    }
    // A port nothing listens on: the port of a server that is gone.
    std::uint16_t closed_port = 0;
    {
        // The empty script closes the connection as soon as it is accepted. What the test needs is
        // the port number, which nothing listens on once this block has ended.
        FakeRfbServer gone([](FakeConnection&) {});
        closed_port = gone.port();
        testing::run_on_strand([&]() -> asio::awaitable<void> {
            // Whether this handshake fails does not matter; the connection is there so that the
            // server's accept returns and its thread finishes.
            auto client = co_await testing::connect_client(closed_port, ClientSettings());  // lets it end
            (void)client;
        });
    }
    std::string outcome;
    testing::run_on_strand([&]() -> asio::awaitable<void> {
        auto client = co_await open_client("127.0.0.1", closed_port, ClientSettings());
        outcome = client ? "connected" : client.message();
    });
    // The sentence must carry the address and port as the caller gave them, followed by the
    // system's reason.
    EXPECT_EQ(outcome, "Could not get to 127.0.0.1:" + std::to_string(closed_port) + ": Connection refused");
}

TEST(RfbFakeServer, StalledHandshakeEndsAtTheCallersLimit) {
    // The limit is the caller's (20 seconds in the session); a short one here.
    for (const bool after_banner : {false, true}) {
        // With false the client waits for the version line; with true it gets that far and waits
        // for the security types. The limit has to work at both points.
        FakeRfbServer server([&](FakeConnection& c) {
            if (after_banner) c.send("RFB 003.008\n");
            c.wait_closed();
        });
        bool timed_out = false;
        testing::run_on_strand([&]() -> asio::awaitable<void> {
            // An empty result means the deadline passed first. The script waits for the client to
            // close, so an abandoned handshake that kept its socket open would hold up the
            // server's destructor until the 60-second receive limit.
            auto got = co_await runtime::with_deadline(300ms, testing::connect_client(server.port(), {}));
            timed_out = !got.has_value();
        });
        EXPECT_TRUE(timed_out);
    }
}

// Runs the standard handshake, then `body`; the client reads events until an error or the end.
struct StreamRun {
    // Has every event applied to it except errors, which end the run before they get here.
    testing::Frame frame;
    std::optional<std::string> failure;  // next_event failed (connection)
    std::vector<std::string> errors;     // ErrorEvent texts
    std::vector<ServerEvent> events;
};

// `max_events` matters for scripts that end in wait_closed without causing an error: it must equal
// the number of events expected, the initial size included. If it were higher, the client would
// wait for another event until the server's 60-second receive limit closed the connection, and the
// run would end with a failure.
StreamRun run_stream(std::function<void(FakeConnection&)> body, std::uint16_t w = 64, std::uint16_t h = 48,
                     std::size_t max_events = 1000) {
    StreamRun run;
    FakeRfbServer server([&](FakeConnection& c) {
        // A failed handshake ends the script and closes the connection; `body` can rely on a
        // client that has already sent its pixel format and encodings.
        if (!c.standard_handshake(w, h)) return;
        body(c);
    });
    testing::run_on_strand([&]() -> asio::awaitable<void> {
        auto client = co_await testing::connect_client(server.port(), {});
        if (!client) {
            run.failure = client.message();
            co_return;
        }
        for (std::size_t i = 0; i < max_events; ++i) {
            auto event = co_await (*client)->next_event();
            if (!event) {
                run.failure = event.message();
                break;
            }
            // Stored as a copy before the event is moved into the frame below; the other order
            // would record an emptied event.
            run.events.push_back(*event);
            if (auto* e = std::get_if<ErrorEvent>(&*event)) {
                run.errors.push_back(e->text);
                auto again = co_await (*client)->next_event();  // nothing more after an error
                // The second read is expected to repeat the error, so a broken stream leaves two
                // texts in `errors`. A different answer leaves one, and the count checked in the
                // test shows it.
                if (again && std::holds_alternative<ErrorEvent>(*again))
                    run.errors.push_back(std::get<ErrorEvent>(*again).text);
                break;
            }
            run.frame.apply(std::move(*event));
        }
        co_await (*client)->close();
    });
    return run;
}

TEST(RfbFakeServer, TrleAndZrleArriveInPiecesAndMatch) {
    const Bytes pic = testing::picture(40, 30, 6);
    // The script returns after its last send without waiting, so the server closes and the run
    // ends with "End of file" once all the data has been read.
    const auto run = run_stream([&](FakeConnection& c) {
        Out out;
        out.update(2)
            .rect(3, 2, 40, 30, encoding::trle)
            .raw(testing::trle_rect(pic, 40, 30, testing::TileKind::palette_rle));
        testing::Deflater z;
        out.rect(20, 10, 40, 30, encoding::zrle)
            .raw(testing::zrle_rect(z, pic, 40, 30, testing::TileKind::packed));
        // 97 bytes does not line up with tiles or length fields, so the cuts fall in the middle of
        // them and the client has to continue from partial data. The last piece is shortened to
        // what is left.
        for (std::size_t i = 0; i < out.bytes.size(); i += 97)  // small pieces
            c.send(
                Bytes(out.bytes.begin() + static_cast<std::ptrdiff_t>(i),
                      out.bytes.begin() + static_cast<std::ptrdiff_t>(std::min(out.bytes.size(), i + 97))));
    });
    EXPECT_EQ(run.failure.value_or(""), "End of file");
    // The initial size, the TRLE rectangle a row of tiles at a time (16 and 14 rows), the ZRLE one.
    ASSERT_EQ(run.events.size(), 4U);
    const auto& top = std::get<RawRect>(run.events[1]);
    const auto& rest = std::get<RawRect>(run.events[2]);
    // The rectangle starts at y = 2 and is 30 rows high: the first event covers 16 rows from 2,
    // the second starts at 2 + 16 = 18 and has the remaining 30 - 16 = 14.
    EXPECT_EQ(std::vector<int>({top.y, top.height, rest.y, rest.height}), std::vector<int>({2, 16, 18, 14}));
    // Both events span the full 40 pixels of width, so placing their rows one after the other
    // rebuilds the 40x30 picture.
    Bytes joined = top.pixels;
    joined.insert(joined.end(), rest.pixels.begin(), rest.pixels.end());
    EXPECT_TRUE(testing::same_rgb(joined, pic));
    EXPECT_TRUE(testing::same_rgb(std::get<RawRect>(run.events[3]).pixels, pic));
}

TEST(RfbFakeServer, MismatchedJpegIsHandedOnAndRefusedByItsHeader) {
    const Bytes pic = testing::picture(20, 20, 4);
    const Bytes jpeg = testing::jpeg_of(pic, 20, 20);
    const auto run = run_stream(
        [&](FakeConnection& c) {
            // The rectangle says 10x10 while the JPEG inside is 20x20. The length in front of the
            // data is right, so the client can still find where the next message begins.
            c.send(Out()
                       .update(1)
                       .rect(0, 0, 10, 10, encoding::tight)
                       .u8(0x90)
                       .compact(jpeg.size())
                       .raw(jpeg)
                       .u8(2)
                       .bytes);
            c.wait_closed();
        },
        64, 48, 3);
    // The initial size, the JPEG rectangle and the bell; the limit of 3 passed above stops the run
    // there, as the script keeps the connection open.
    ASSERT_EQ(run.events.size(), 3U);
    const auto& rect = std::get<JpegRect>(run.events[1]);
    // The client hands the JPEG on undecoded, and the sizes are compared only in decode_jpeg_rect.
    // Frame::apply runs the same decoder, gets the same refusal and leaves its pixels alone.
    EXPECT_EQ(decode_jpeg_rect(rect.width, rect.height, rect.data).message(),
              "20x20 image for a 10x10 rectangle");
    EXPECT_TRUE(std::holds_alternative<Bell>(run.events[2]));  // the stream stays in step
}

TEST(RfbFakeServer, ServerClipboardArrivesAsUtf8AndBellsPassThrough) {
    const auto run = run_stream(
        [&](FakeConnection& c) {
            // The length counts Latin-1 bytes: three letters, 0xE9, CR, LF and 0xFF make 7. In
            // UTF-8 the two high bytes take two each, so the text grows to 9 bytes, and the line
            // ending is kept as it came.
            c.send(Out().u8(3).u8(0).u8(0).u8(0).u32(7).text("caf\xe9\r\n\xff").u8(2).bytes);
            c.wait_closed();
        },
        64, 48, 3);
    ASSERT_EQ(run.events.size(), 3U);
    EXPECT_EQ(std::get<ServerClipboard>(run.events[1]).text, "caf\xc3\xa9\r\n\xc3\xbf");
    EXPECT_TRUE(std::holds_alternative<Bell>(run.events[2]));
}

// A stream can end in two ways: bad data gives an ErrorEvent while the connection is still open,
// and a server that goes away makes next_event fail. Each case fills in one of the two texts and
// leaves the other empty.
struct BrokenCase {
    const char* name;
    std::function<void(FakeConnection&)> body;
    std::string error;    // ErrorEvent text, or ""
    std::string failure;  // connection failure text, or ""
};

TEST(RfbFakeServer, BrokenStreamsEndWithTheirSentence) {
    const std::vector<BrokenCase> cases = {
        {"error mid-stream",
         [](FakeConnection& c) {
             // The bell is valid and comes first, so the unknown type 99 is met in a stream that
             // already works.
             c.send(Out().u8(2).u8(99).bytes);
             c.wait_closed();
         },
         std::string(kTextServerMessage), ""},
        {"short rectangle, then the server goes",
         [](FakeConnection& c) {
             // An 8x8 raw rectangle needs 8 * 8 * 4 = 256 bytes. The script sends 100 and returns,
             // which closes the connection in the middle of the pixels.
             c.send(Out().update(1).rect(0, 0, 8, 8, encoding::raw).raw(Bytes(100, 7)).bytes);
         },
         "", "End of file"},
        {"short header, then the server goes",
         [](FakeConnection& c) { c.send(Out().update(2).u16(0).bytes); }, "", "End of file"},
        {"rectangle outside the desktop",
         [](FakeConnection& c) {
             // On the 64x48 desktop 60 + 8 = 68 and 40 + 9 = 49 both go past the edge. No pixels
             // are sent, so the client has to refuse from the header.
             c.send(Out().update(1).rect(60, 40, 8, 9, encoding::raw).bytes);
             c.wait_closed();
         },
         std::string(kTextImageData), ""},
        {"desktop size too large",
         [](FakeConnection& c) {
             // A size that arrives in mid-session must meet a limit as well, with the same wording
             // as in the handshake.
             c.send(Out().update(1).rect(0, 0, 20000, 20000, encoding::desktop_size).bytes);
             c.wait_closed();
         },
         "VNC Error with message: the desktop of 20000x20000 pixels is too large", ""},
        {"zrle length beyond the cap",
         [](FakeConnection& c) {
             // A length of about 4 GB with no data behind it: the refusal must come from the
             // number, since the script never sends more.
             c.send(Out().update(1).rect(0, 0, 8, 8, encoding::zrle).u32(0xF0000000).bytes);
             c.wait_closed();
         },
         std::string(kTextImageData), ""},
        {"tight data that is not zlib",
         [](FakeConnection& c) {
             // All 20 announced bytes are sent, so the error comes from unpacking them and not
             // from a short read.
             c.send(Out()
                        .update(1)
                        .rect(0, 0, 8, 8, encoding::tight)
                        .u8(0)
                        .compact(20)
                        .raw(Bytes(20, 0xAB))
                        .bytes);
             c.wait_closed();
         },
         std::string(kTextImageData), ""},
    };
    for (const BrokenCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto run = run_stream(c.body);
        if (!c.error.empty()) {
            // The first text is the ErrorEvent, the second the repeated read in run_stream. That
            // read returns an event and not a failure, so `failure` stays empty for these cases.
            ASSERT_EQ(run.errors.size(), 2U);
            EXPECT_EQ(run.errors[0], c.error);
            EXPECT_EQ(run.errors[1], c.error);
        } else {
            EXPECT_TRUE(run.errors.empty());
        }
        EXPECT_EQ(run.failure.value_or(""), c.failure);
    }
}

// The server announces a layout, waits for the client's resize and then grants it, refuses it or
// stays silent. `request` keeps the resize message as it came over the wire, so the test checks
// both what the client asked and what it made of the answer.
TEST(RfbFakeServer, ResizeIsDoneRefusedOrUnanswered) {
    const struct {
        const char* name;
        int status;  // -1: no answer
        std::string outcome;
    } cases[] = {
        {"done", 0, "300x200"},
        {"prohibited", 1, "the server does not allow resizing"},
        {"invalid layout", 3, "the server refused the screen layout"},
        {"no answer", -1, "the server did not answer in time"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes request;
        std::string outcome;
        {
            FakeRfbServer server([&](FakeConnection& conn) {
                if (!conn.standard_handshake(64, 48)) return;
                // The server's first layout: one screen with id 5 that covers the 64x48 desktop.
                // The client has to send the same id back in its request, which the comparison at
                // the end checks.
                conn.send(Out()
                              .update(1)
                              .rect(0, 0, 64, 48, encoding::extended_desktop_size)
                              .u8(1)
                              .u8(0)
                              .u16(0)
                              .u32(5)
                              .u16(0)
                              .u16(0)
                              .u16(64)
                              .u16(48)
                              .u32(0)
                              .bytes);
                // Update requests come before the resize and are thrown away. An empty message
                // means the client has closed, and without that test the loop would never end.
                do {
                    request = conn.read_client_message();
                } while (!request.empty() && request[0] != 251);
                if (c.status >= 0) {
                    Out answer;
                    // In this rectangle the x field carries the reason, 1, and the y field the
                    // status. A refusal repeats the old 64x48, and only status 0 brings the new
                    // 300x200.
                    answer.update(1).rect(1, static_cast<std::uint16_t>(c.status), c.status == 0 ? 300 : 64,
                                          c.status == 0 ? 200 : 48, encoding::extended_desktop_size);
                    answer.u8(1)
                        .u8(0)
                        .u16(0)
                        .u32(5)
                        .u16(0)
                        .u16(0)
                        .u16(c.status == 0 ? 300 : 64)
                        .u16(c.status == 0 ? 200 : 48)
                        .u32(0);
                    conn.send(answer.bytes);
                }
                conn.wait_closed();
            });
            testing::run_on_strand([&]() -> asio::awaitable<void> {
                auto client = co_await testing::connect_client(server.port(), {});
                if (!client) co_return;
                // A second owner: the resize coroutine below copies this pointer, so the client
                // lives as long as that coroutine does.
                std::shared_ptr<Client> cl = *client;
                // The wait below is for two sizes: the one the client reports first, then the
                // server's layout, which repeats 64x48 and still counts because Frame records
                // unchanged sizes too.
                testing::Frame frame;
                // The layout first (the server's initial extended size).
                Status st = co_await testing::pump_until(*cl, frame, [&] { return frame.sizes.size() >= 2; });
                EXPECT_TRUE(st.ok());
                bool finished = false;
                auto ex = co_await asio::this_coro::executor;
                // The resize runs beside pump_until, which goes on reading events while the answer
                // is awaited. Both run on the same strand, so `finished` and `outcome` need no
                // lock.
                asio::co_spawn(
                    ex,
                    [&, cl]() -> asio::awaitable<void> {
                        // The silent case gets 300 ms because it has to run into its deadline; the
                        // others get 30 seconds, so that a slow machine does not turn an answer
                        // into a timeout.
                        auto r = co_await cl->resize(
                            300, 200, std::chrono::steady_clock::now() + (c.status < 0 ? 300ms : 30s));
                        outcome =
                            r ? std::to_string(r->width) + "x" + std::to_string(r->height) : r.message();
                        finished = true;
                    },
                    asio::detached);
                st = co_await testing::pump_until(*cl, frame, [&] { return finished; });
                EXPECT_TRUE(st.ok());
                if (c.status == 0) {
                    // The new size must also reach the frame as an event, besides being the result
                    // of resize.
                    EXPECT_EQ(frame.width, 300);
                }
                co_await cl->close();
            });
        }  // the server's script has ended
        // Read after the block, when the server's thread has been joined, as is `request` below.
        EXPECT_EQ(outcome, c.outcome);
        // SetDesktopSize 300x200 with one screen: the server's id 5 at 0,0.
        EXPECT_EQ(request, (Out()
                                .u8(251)
                                .u8(0)
                                .u16(300)
                                .u16(200)
                                .u8(1)
                                .u8(0)
                                .u32(5)
                                .u16(0)
                                .u16(0)
                                .u16(300)
                                .u16(200)
                                .u32(0)
                                .bytes));
    }
}

// A resize asked right after the handshake, before the server's first update: it waits for that
// update, which brings the screen layout (or shows there is none).
TEST(RfbFakeServer, AResizeBeforeTheFirstUpdateWaitsForIt) {
    // What the server sends for the first update request: its layout, an ordinary rectangle
    // without one, or nothing.
    enum class First { layout, no_layout, nothing };
    const struct {
        const char* name;
        First first;
        std::string outcome;
    } cases[] = {
        {"layout", First::layout, "300x200"},
        {"no layout", First::no_layout, "the server cannot change its desktop size"},
        {"no update", First::nothing, "the server did not answer in time"},
    };
    // Builds an update with a single layout rectangle; reason and status travel in the x and y
    // fields, and one screen with id 5 fills the whole desktop.
    const auto layout = [](std::uint16_t reason, std::uint16_t status, std::uint16_t w, std::uint16_t h) {
        Out out;
        out.update(1).rect(reason, status, w, h, encoding::extended_desktop_size);
        out.u8(1).u8(0).u16(0).u32(5).u16(0).u16(0).u16(w).u16(h).u32(0);
        return out.bytes;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string outcome;
        {
            FakeRfbServer server([&](FakeConnection& conn) {
                if (!conn.standard_handshake(64, 48)) return;
                Bytes m;
                do {
                    m = conn.read_client_message();
                } while (!m.empty() && m[0] != 3);  // the first update request
                if (c.first == First::layout) {
                    conn.send(layout(0, 0, 64, 48));
                    // The resize must come after the layout. One sent before the first update
                    // request would already have been swallowed by the loop above and would get no
                    // answer.
                    do {
                        m = conn.read_client_message();
                    } while (!m.empty() && m[0] != 251);
                    conn.send(layout(1, 0, 300, 200));
                } else if (c.first == First::no_layout) {
                    // A single pixel, 4 bytes, is a complete first update. As it brings no layout,
                    // the client has to give up the resize without sending it or waiting for its
                    // 30-second deadline.
                    conn.send(Out().update(1).rect(0, 0, 1, 1, encoding::raw).raw(Bytes(4, 9)).bytes);
                }
                conn.wait_closed();
            });
            testing::run_on_strand([&]() -> asio::awaitable<void> {
                auto client = co_await testing::connect_client(server.port(), {});
                if (!client) co_return;
                std::shared_ptr<Client> cl = *client;
                bool finished = false;
                // Spawned before any update has been requested; the first request comes from
                // pump_until further down, so the resize has to wait for its outcome.
                asio::co_spawn(
                    co_await asio::this_coro::executor,
                    [&, cl]() -> asio::awaitable<void> {
                        // Only the silent server is meant to reach the deadline, so that case
                        // alone gets the short one.
                        auto r = co_await cl->resize(
                            300, 200,
                            std::chrono::steady_clock::now() + (c.first == First::nothing ? 300ms : 30s));
                        outcome =
                            r ? std::to_string(r->width) + "x" + std::to_string(r->height) : r.message();
                        finished = true;
                    },
                    asio::detached);
                testing::Frame frame;
                EXPECT_TRUE((co_await testing::pump_until(*cl, frame, [&] { return finished; })).ok());
                co_await cl->close();
            });
        }  // the server's script has ended
        EXPECT_EQ(outcome, c.outcome);
    }
}

TEST(RfbFakeServer, ClientMessagesOnTheWire) {
    Bytes got;
    {
        FakeRfbServer server([&](FakeConnection& c) {
            if (!c.standard_handshake(64, 48)) return;
            // The lengths of the expected messages in order: key 8, pointer 6, two update requests
            // of 10 each, then the clipboard's 8-byte header and 3 bytes of text, 45 in all.
            got = c.recv(8 + 6 + 10 + 10 + 8 + 3);
            c.wait_closed();
        });
        testing::run_on_strand([&]() -> asio::awaitable<void> {
            auto client = co_await testing::connect_client(server.port(), {});
            if (!client) co_return;
            auto& cl = **client;
            EXPECT_TRUE((co_await cl.send_key(0xFF0D, true)).ok());
            // The position comes first in the call, but the button mask, 4, goes first on the
            // wire.
            EXPECT_TRUE((co_await cl.send_pointer(10, 20, 4)).ok());
            EXPECT_TRUE((co_await cl.request_update()).ok());
            // Same call as before, different message: the second request has 1 where the first has
            // 0, although no update has arrived in between.
            EXPECT_TRUE((co_await cl.request_update()).ok());
            EXPECT_TRUE((co_await cl.send_clipboard("a\nb")).ok());
            co_await cl.close();
            // After close a send must fail with its own sentence instead of crashing or hanging.
            EXPECT_EQ((co_await cl.send_key(1, true)).message(), kTextNotRunning);
        });
    }  // the server's script has ended
    const Bytes want = Out()
                           .u8(4)
                           .u8(1)
                           .u16(0)
                           .u32(0xFF0D)  // key down
                           .u8(5)
                           .u8(4)
                           .u16(10)
                           .u16(20)  // pointer
                           .u8(3)
                           .u8(0)
                           .u16(0)
                           .u16(0)
                           .u16(64)
                           .u16(48)  // first request: everything
                           .u8(3)
                           .u8(1)
                           .u16(0)
                           .u16(0)
                           .u16(64)
                           .u16(48)  // then changes only
                           .u8(6)
                           .u8(0)
                           .u8(0)
                           .u8(0)
                           .u32(3)
                           .text("a\nb")  // clipboard
                           .bytes;
    // recv returns what it has when the client closes, so a missing message shows up as a shorter
    // `got` and not as a hang.
    EXPECT_EQ(got, want);
}

}  // namespace
}  // namespace quorv::vnc::rfb
