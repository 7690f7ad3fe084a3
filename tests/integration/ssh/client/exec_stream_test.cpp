// The streaming exec over a real sshd: input in pieces to `cat` and the output back in order with
// the exit status, standard error apart, a silent command as a timeout error, and a command that
// ends while its input is still being written.
#include <gtest/gtest.h>

#include "client_fixture.hpp"
#include "ssh/client/exec_stream.hpp"

namespace quorv::ssh::client::test {
namespace {

using namespace std::chrono_literals;

class ExecStreamTest : public LoggedInPeerTest {
  protected:
    std::unique_ptr<ExecStream> start(std::string command) {
        auto s = rt_.block_on(ExecStream::start(handle_, std::move(command)));
        EXPECT_TRUE(s) << s.message();
        return s ? std::move(*s) : nullptr;
    }
    // Reads until the end: (standard output, standard error).
    std::pair<std::string, std::string> drain(ExecStream& s) {
        std::pair<std::string, std::string> out;
        for (;;) {
            auto piece = rt_.block_on(s.read(10s));
            EXPECT_TRUE(piece) << piece.message();
            if (!piece || piece->kind == StreamPiece::Kind::End) break;
            (piece->kind == StreamPiece::Kind::Output ? out.first : out.second) += piece->bytes;
        }
        return out;
    }
};

TEST_F(ExecStreamTest, InputInPiecesComesBackInOrderWithTheExitStatus) {
    auto s = start("cat; echo done >&2; exit 3");
    ASSERT_TRUE(s);
    std::string sent;
    for (int i = 0; i < 40; ++i) {
        std::string piece(50000, static_cast<char>('a' + i % 26));
        sent += piece;
        ASSERT_TRUE(rt_.block_on(s->write(std::move(piece))));
    }
    ASSERT_TRUE(rt_.block_on(s->finish_input()));
    auto [out, err] = drain(*s);
    EXPECT_TRUE(out == sent) << out.size() << " of " << sent.size() << " bytes came back";
    EXPECT_EQ(err, "done\n");
    EXPECT_TRUE(s->finished());
    EXPECT_EQ(s->exit_status(), 3);
    // After the end, reads keep answering the end.
    auto again = rt_.block_on(s->read(1s));
    ASSERT_TRUE(again);
    EXPECT_EQ(again->kind, StreamPiece::Kind::End);
}

TEST_F(ExecStreamTest, SilenceIsATimeoutAndAnEarlyExitEndsTheWrites) {
    auto quiet = start("sleep 5");
    ASSERT_TRUE(quiet);
    auto piece = rt_.block_on(quiet->read(300ms));
    ASSERT_FALSE(piece);
    EXPECT_TRUE(piece.error().is(Errc::timeout));
    EXPECT_EQ(piece.message(), "The remote command sent nothing for 0 seconds.");
    rt_.block_on(quiet->close());

    auto early = start("echo gone >&2; exit 7");
    ASSERT_TRUE(early);
    Status st = ok_status();
    for (int i = 0; i < 400 && st; ++i) st = rt_.block_on(early->write(std::string(64 * 1024, 'x')));
    auto [out, err] = drain(*early);
    EXPECT_EQ(err, "gone\n");
    EXPECT_EQ(early->exit_status(), 7);
}

}  // namespace
}  // namespace quorv::ssh::client::test
