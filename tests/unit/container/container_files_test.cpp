// The follow loop's requests through an engine client against the scripted engine: the archive
// target with the path as one query value, an archive answer collected up to its limit, the status
// sentence of a refused archive (the 404 the loop turns into its missing-file line), and the
// container's running state.
#include <gtest/gtest.h>

#include <unistd.h>
#include <filesystem>
#include <memory>

#include "container/archive_read.hpp"
#include "container/file_follow.hpp"
#include "net/url_encode.hpp"
#include "peers/fake_engine.hpp"
#include "runtime/runtime.hpp"
#include "tar_fixture.hpp"

namespace quorv::container {
namespace {

using testing::make_tar;
using testing::TarEntry;
using testpeers::FakeEngineAnswer;

// Reads container files through an engine client on a Unix socket, with a scripted engine that
// answers by exact request line. A test calls serve first, which starts the engine in a folder of
// its own and points files_ at the container "web/1"; it then blocks on one coroutine at a time
// through rt_. The keys of the answer map are checks in themselves: a request spelled any other
// way does not get the scripted answer. TearDown lets go of the reader before the engine it talks
// to.
class EngineFilesTest : public ::testing::Test {
  protected:
    void serve(std::map<std::string, FakeEngineAnswer> answers) {
        // The process id and the test name keep the socket paths of parallel runs apart; a second
        // serve in the same test gets the same folder again.
        folder_ = std::filesystem::temp_directory_path() /
                  ("quorv-files-" + std::to_string(::getpid()) + "-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(folder_);
        engine_ = testpeers::FakeEngine::start(folder_ / "engine.sock", {std::move(answers)});
        auto open = std::make_shared<OpenEngine>();
        open->client = EngineClient::on_local_socket(engine_->socket_path().string());
        // The slash in the container's name is there on purpose: it has to reach the engine as
        // web%2F1, inside one path segment.
        files_ = engine_container_files(open, "web/1");
    }
    void TearDown() override {
        files_.reset();
        engine_.reset();
        // With an error code remove_all does not throw, so a failed cleanup cannot fail the test.
        // folder_ is empty if serve was never called.
        std::error_code ignored;
        if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
    }

    // Declared first and so destroyed last, after the engine and the reader.
    runtime::Runtime rt_{2, 2};
    std::filesystem::path folder_;
    std::unique_ptr<testpeers::FakeEngine> engine_;
    std::unique_ptr<ContainerFiles> files_;
};

TEST_F(EngineFilesTest, ArchivesAreAskedWithThePathAsOneQueryValue) {
    const std::string tar = make_tar({{TarEntry::Kind::file, "a b.log", "hello\n"}});
    // A bare & would end the value after "x" and begin a second parameter "y"; as %26 it stays
    // part of the path, like the space (%20) and the semicolon (%3B).
    serve({{"GET /v1.53/containers/web%2F1/archive?path=%2Fvar%2Flog%2Fa%20b.log%3Bx%26y",
            {200, tar, "application/x-tar"}}});
    const auto archive = rt_.block_on(files_->archive("/var/log/a b.log;x&y"));
    ASSERT_TRUE(archive.ok()) << archive.error().message;
    EXPECT_EQ(*archive, tar);
}

TEST_F(EngineFilesTest, ALargeArchiveIsCollectedUpToItsLimit) {
    // The content alone is 20 * 1024 * 1024 = 20971520 bytes, which takes the archive past the
    // collect limit.
    const std::string tar = make_tar({{TarEntry::Kind::file, "big", std::string(20u * 1024 * 1024, 'x')}});
    serve({{"GET /v1.53/containers/web%2F1/archive?path=%2Fbig", {200, tar, "application/x-tar"}}});
    const auto archive = rt_.block_on(files_->archive("/big"));
    ASSERT_TRUE(archive.ok()) << archive.error().message;
    // The cut falls after the limit has been passed and before the archive's end, so the result is
    // a tar that breaks off inside its one file.
    EXPECT_GT(archive->size(), kArchiveCollectLimit);
    EXPECT_LT(archive->size(), tar.size());
    // The reader must accept such a cut tar and give the first kArchiveFileLimit bytes instead of
    // an error.
    const auto read = read_archive_file(*archive);
    ASSERT_TRUE(read.ok()) << read.error().message;
    EXPECT_EQ(std::get<ArchiveFile>(*read).content.size(), kArchiveFileLimit);
}

TEST_F(EngineFilesTest, ARefusedArchiveCarriesTheStatusAndBecomesTheMissingFileLine) {
    serve({{"GET /v1.53/containers/web%2F1/archive?path=%2Fgone.log",
            {404, R"({"message":"Could not find the file /gone.log in container web/1"})"}}});
    const auto archive = rt_.block_on(files_->archive("/gone.log"));
    ASSERT_FALSE(archive.ok());
    EXPECT_EQ(archive.error().message,
              "Docker responded with status code 404: Could not find the file /gone.log in container web/1");
    // This asks for the same path a second time; the engine's sentence is replaced by one that
    // names the file.
    const ReadFile read = rt_.block_on(read_container_file(*files_, "/gone.log"));
    EXPECT_EQ(read.error, "/gone.log: no such file in the container");
}

TEST_F(EngineFilesTest, LinksChainsAndFoldersThroughTheEnginesAnswers) {
    auto archive_of = [](const std::string& path) {
        return "GET /v1.53/containers/web%2F1/archive?path=" + net::encode_query_value(path);
    };
    auto link = [](const std::string& target) {
        return FakeEngineAnswer{200, make_tar({{TarEntry::Kind::link, "x", target}}), "application/x-tar"};
    };
    // The first link's target is relative and is resolved against the link's own folder: app-2.log
    // becomes /var/log/app-2.log.
    std::map<std::string, FakeEngineAnswer> answers{
        {archive_of("/var/log/app.log"), link("app-2.log")},
        {archive_of("/var/log/app-2.log"),
         {200, make_tar({{TarEntry::Kind::file, "app-2.log", "two\n"}}), "application/x-tar"}},
        {archive_of("/var/log"), {200, make_tar({{TarEntry::Kind::folder, "log", ""}}), "application/x-tar"}},
    };
    // Links /c0 to /c1 and so on up to /c5 to /c6. Nothing is scripted for /c6, so the chain has
    // no file at its end.
    for (int i = 0; i < 6; ++i)
        answers[archive_of("/c" + std::to_string(i))] = link("c" + std::to_string(i + 1));
    serve(std::move(answers));

    const ReadFile linked = rt_.block_on(read_container_file(*files_, "/var/log/app.log"));
    ASSERT_TRUE(linked.content) << linked.error;
    EXPECT_EQ(*linked.content, "two\n");
    const ReadFile chain = rt_.block_on(read_container_file(*files_, "/c0"));
    // /c0 to /c4 are fetched, and the fifth answer leads to /c5, which is named in the error but
    // never requested.
    EXPECT_EQ(chain.error, "/c5: too many symlinks");
    const ReadFile folder = rt_.block_on(read_container_file(*files_, "/var/log"));
    EXPECT_EQ(folder.error, "That is a folder, not a file");
    // Only archive requests are counted, so other requests the client may send do not disturb the
    // sum.
    std::size_t archive_requests = 0;
    for (const auto& line : engine_->received())
        archive_requests += line.find("/archive?") != std::string::npos;
    // Two for the link and its target, five for the chain, one for the folder, whose tar entry is
    // enough to recognise it.
    EXPECT_EQ(archive_requests, 2U + 5U + 1U);
}

TEST_F(EngineFilesTest, RunningIsTheInspectionsStateRunning) {
    serve({{"GET /v1.53/containers/web%2F1/json", {200, R"({"Id":"abc","State":{"Running":true}})"}}});
    const auto running = rt_.block_on(files_->running());
    ASSERT_TRUE(running.ok()) << running.error().message;
    EXPECT_TRUE(*running);
    // The old engine has to go first: serve would otherwise start the new one on the same socket
    // path before the assignment destroys the old.
    engine_.reset();
    serve({{"GET /v1.53/containers/web%2F1/json", {200, R"({"Id":"abc"})"}}});
    const auto without_state = rt_.block_on(files_->running());
    ASSERT_TRUE(without_state.ok());
    // An inspection without a State reads as not running, not as an error.
    EXPECT_FALSE(*without_state);
}

}  // namespace
}  // namespace quorv::container
