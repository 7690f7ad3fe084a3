// The update check against a feed served over TLS on 127.0.0.1.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sys/stat.h>
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "support/temp_home.hpp"
#include "test_signer.hpp"
#include "update/install.hpp"
#include "update/update_check.hpp"
#include "update/updater.hpp"

namespace quorv::update {
namespace {

// Runs a local HTTPS server as a child process for each test, serving feeds from a temporary
// folder. SetUp must finish first, since `base_` and `ca_` come from the running server and its
// certificate; tests can add files under `dir_` later.
class FeedServer : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = home_.root() / "feed";
        auto cert = (home_.root() / "cert.pem").string(), key = (home_.root() / "key.pem").string();
        // The certificate is self-signed, so the same file later serves as the trusted CA. The
        // address is given as an IP subject alternative name because clients match an IP address
        // in the URL against that entry.
        std::string make_cert =
            "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1"
            " -addext subjectAltName=IP:127.0.0.1 -keyout '" +
            key + "' -out '" + cert + "' 2>/dev/null";
        ASSERT_EQ(std::system(make_cert.c_str()), 0);
        ca_ = cert;
        test::write_file(dir_ / "releases/latest/download/latest.json",
                         R"({"version":"v0.9.1","notes":"New"})");
        // Equal to the version that options() reports as running, so this feed must yield no
        // update.
        test::write_file(dir_ / "same/latest.json", R"({"version":"0.8.7"})");
        // A newer release whose notes run past the feed's bound.
        test::write_file(dir_ / "huge/latest.json",
                         R"({"version":"v0.9.1","notes":")" + std::string(kMaxFeedBytes, 'n') + R"("})");
        // The pipe carries the child's standard output back, through which the server tells its
        // port.
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        pid_ = ::fork();
        // In the child, standard output becomes the pipe before python3 takes over the process. If
        // the exec fails, `_exit` ends the child without running the test program's own exit
        // handlers.
        if (pid_ == 0) {
            ::dup2(fds[1], STDOUT_FILENO);
            ::close(fds[0]);
            ::execl("/usr/bin/python3", "python3", QUORV_TLS_FEED_SERVER, dir_.c_str(), cert.c_str(),
                    key.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(fds[1]);
        std::FILE* out = ::fdopen(fds[0], "r");
        char line[64] = {};
        // This blocks until the server has printed its port, so no test connects too early. The
        // parent has already closed its own write end, so a child that dies silently ends the read
        // with null instead of hanging it.
        ASSERT_NE(std::fgets(line, sizeof line, out), nullptr);
        std::fclose(out);
        base_ = "https://127.0.0.1:" + std::string(line, std::strcspn(line, "\n"));
    }
    void TearDown() override {
        // TearDown also runs when SetUp stopped before the fork, with `pid_` still -1. Passing -1
        // to kill would signal every process this user may signal, so the guard has to stay.
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    // `path` is relative to the server root and starts with a slash. The releases address is never
    // fetched here; it only shows up in the links that are built from it.
    UpdateCheckOptions options(const std::string& path) {
        UpdateCheckOptions o;
        o.feed_url = base_ + path;
        o.releases_url = "https://example.test/releases";
        o.current_version = "0.8.7";
        o.extra_ca_file = ca_;
        return o;
    }

    test::TempHome home_;
    std::filesystem::path dir_, ca_;
    std::string base_;
    pid_t pid_ = -1;
};

// The file is a valid feed for a newer release whose notes alone take up kMaxFeedBytes, so the
// JSON around them puts it past the bound. Only the size can be the reason for the refusal.
TEST_F(FeedServer, AFeedPastItsBoundIsRefusedWithASentence) {
    auto r = check_for_update(options("/huge/latest.json"));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.message(), "The update feed " + base_ + "/huge/latest.json is larger than 1 MiB.");
}

TEST_F(FeedServer, ANewerReleaseIsReported) {
    auto r = check_for_update(options("/releases/latest/download/latest.json"));
    ASSERT_TRUE(r.ok()) << r.message();
    ASSERT_TRUE(r->has_value());
    // The link is built from `releases_url` and the version, not taken from the feed: "v0.9.1" is
    // stripped to "0.9.1" and ends as "/tag/v0.9.1".
    EXPECT_EQ(**r, (UpdateInfo{"0.9.1", "https://example.test/releases/tag/v0.9.1", "New"}));
}

TEST_F(FeedServer, TheSameReleaseGivesNothing) {
    auto r = check_for_update(options("/same/latest.json"));
    ASSERT_TRUE(r.ok()) << r.message();
    // Being up to date is a success without a value, not an error.
    EXPECT_FALSE(r->has_value());
}

TEST_F(FeedServer, AMissingFeedIsAnError) {
    auto r = check_for_update(options("/nothing/latest.json"));
    ASSERT_FALSE(r.ok());
    EXPECT_NE(r.message().find("404"), std::string::npos) << r.message();
}

TEST_F(FeedServer, AnUntrustedCertificateIsAnError) {
    auto o = options("/same/latest.json");
    // The same address succeeds in the previous test that uses it, so dropping the extra CA is the
    // one difference and the TLS check must cause the failure.
    o.extra_ca_file.reset();
    EXPECT_FALSE(check_for_update(o).ok());
}

// The signed-release updater against the same server: a release file and a feed per case.
class SignedRelease : public FeedServer {
  protected:
    // Publishes `artefact` under /<name>/ with a feed announcing `version` and, unless empty,
    // `signature`; returns the updater settings pointing at that feed.
    UpdaterSettings publish(const std::string& name, const std::string& version, const std::string& artefact,
                            const std::string& signature) {
        test::write_file(dir_ / name / "quorv.AppImage", artefact);
        // The JSON is joined from plain strings without escaping, so names, versions and
        // signatures must hold no quotes or backslashes. Version strings and base64 text meet
        // that.
        std::string feed = R"({"version":")" + version +
                           R"(","notes":"Signed","platforms":{"linux-x86_64":{"url":")" + base_ + "/" + name +
                           R"(/quorv.AppImage")";
        // An empty signature leaves the key out altogether, which is the case the feed reader
        // reports as a field that was not set.
        if (!signature.empty()) feed += R"(,"signature":")" + signature + "\"";
        feed += "}}}";
        test::write_file(dir_ / name / "latest.json", feed);
        // The settings trust `signer_`, whoever made the signature. That lets a test publish a
        // foreign signature just by passing one in.
        return UpdaterSettings{{base_ + "/" + name + "/latest.json"}, signer_.public_key(), true};
    }
    UpdaterOptions updater_options() {
        UpdaterOptions o;
        o.current_version = "0.8.7";
        o.extra_ca_file = ca_;
        return o;
    }
    // Checks and, when a release is offered, downloads it.
    Result<std::optional<std::vector<std::uint8_t>>> check_and_download(const UpdaterSettings& settings) {
        QUORV_TRY(auto offer, check_release(settings, updater_options()));
        // Nothing newer is passed on as success with an empty optional and no download is tried;
        // tests can thus tell it from a refusal.
        if (!offer) return std::optional<std::vector<std::uint8_t>>{};
        QUORV_TRY(auto bytes, download_release(*offer, settings, updater_options()));
        return std::optional<std::vector<std::uint8_t>>{std::move(bytes)};
    }

    update_test::TestSigner signer_;
};

TEST_F(SignedRelease, AGoodSignatureIsAccepted) {
    const std::string artefact = "release 0.9.1";
    // The signature covers exactly the served bytes and its comment names the announced version,
    // the two conditions the tests below break one at a time.
    auto settings = publish("good", "0.9.1", artefact,
                            signer_.sign(update_test::bytes_of(artefact), "timestamp:1\tversion:0.9.1"));
    auto offer = check_release(settings, updater_options());
    ASSERT_TRUE(offer.ok()) << offer.message();
    ASSERT_TRUE(offer->has_value());
    EXPECT_EQ((*offer)->version, "0.9.1");
    EXPECT_EQ((*offer)->body, "Signed");
    // The bytes come back only after the signature has been checked against them, so a successful
    // result is what the signer signed.
    auto bytes = download_release(**offer, settings, updater_options());
    ASSERT_TRUE(bytes.ok()) << bytes.message();
    EXPECT_EQ(std::string(bytes->begin(), bytes->end()), artefact);
}

TEST_F(SignedRelease, ABadSignatureIsRefused) {
    // The signature was made over the text without " (changed)". Key and version are right, so the
    // file's content is the only mismatch.
    auto settings = publish("bad", "0.9.1", "release 0.9.1 (changed)",
                            signer_.sign(update_test::bytes_of("release 0.9.1"), "version:0.9.1"));
    auto r = check_and_download(settings);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.message(), "The update's signature does not match the downloaded file.");
}

TEST_F(SignedRelease, AnotherKeysSignatureIsRefused) {
    update_test::TestSigner stranger;
    // File, version and signature fit together, but the settings that publish() returns hold the
    // key of `signer_`, not the stranger's.
    auto settings = publish("stranger", "0.9.1", "release",
                            stranger.sign(update_test::bytes_of("release"), "version:0.9.1"));
    auto r = check_and_download(settings);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.message(), "The update was signed with a different key than the one this build trusts.");
}

TEST_F(SignedRelease, AFeedWithoutSignatureIsRefused) {
    // The check step already fails on the missing field, so the release file is never requested.
    auto r = check_and_download(publish("unsigned", "0.9.1", "release", ""));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.message(), "the `signature` field was not set on the updater response");
}

TEST_F(SignedRelease, ASignatureForAnotherVersionIsRefused) {
    // The file is properly signed by the trusted key, but for 0.9.0. Without the comparison of
    // versions, a feed could pass off an old signed release as a new one.
    auto settings = publish("replayed", "0.9.1", "release",
                            signer_.sign(update_test::bytes_of("release"), "version:0.9.0"));
    auto r = check_and_download(settings);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.message(),
              "The update was signed for version 0.9.0 but the update endpoint announced version 0.9.1. "
              "The endpoint response may have been tampered with to force installing a different release.");
}

TEST_F(SignedRelease, DowngradesAndTheSameVersionAreNotOffered) {
    // Each of these is validly signed, so ordering alone decides. "v0.8.7" equals the running
    // version once the "v" is gone, and "0.8.7-rc.1" ranks below 0.8.7 because a pre-release comes
    // before its release.
    for (const char* version : {"0.8.6", "0.8.7", "v0.8.7", "0.8.7-rc.1"}) {
        // A folder per version keeps each feed and file apart from those of the earlier rounds.
        const std::string name = std::string("old-") + version;
        auto settings =
            publish(name, version, "release",
                    signer_.sign(update_test::bytes_of("release"), std::string("version:") + version));
        auto r = check_and_download(settings);
        ASSERT_TRUE(r.ok()) << version << ": " << r.message();
        EXPECT_FALSE(r->has_value()) << version;
    }
}

TEST_F(SignedRelease, OnlyHttpsIsUsed) {
    const std::string artefact = "release";
    auto settings =
        publish("plain", "0.9.1", artefact, signer_.sign(update_test::bytes_of(artefact), "version:0.9.1"));
    auto plain = settings;
    // The message expected below is about the protocol and not a failed connection, so the scheme
    // has to be looked at before anything is fetched.
    plain.endpoints = {"http://127.0.0.1:1/plain/latest.json"};
    auto r = check_release(plain, updater_options());
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.message(), "The configured updater endpoint must use a secure protocol like `https`.");

    // The offer is fetched over https first and its address changed afterwards, so that the
    // download step's own scheme check is reached. An offer that passed the feed check is not
    // exempt from it.
    auto offer = check_release(settings, updater_options());
    ASSERT_TRUE(offer.ok() && offer->has_value()) << offer.message();
    (*offer)->url = "http://127.0.0.1:1/plain/quorv.AppImage";
    auto download = download_release(**offer, settings, updater_options());
    ASSERT_FALSE(download.ok());
    EXPECT_EQ(download.message(), "The update's download address must use a secure protocol like `https`.");
}

// Binary mode keeps program files byte for byte. A file that cannot be opened reads as an empty
// string.
std::string file_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Directory iteration has no fixed order, so the names are sorted for comparison. Hidden files are
// listed too, which is how a leftover temporary file would show up.
std::vector<std::string> folder_names(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

// A release of the program as the feed offers it: the new version's program file (here the
// system's echo, so that starting it again shows which file started), signed for its version.
class ProgramRelease : public SignedRelease {
  protected:
    // The base SetUp goes first: it starts the server and sets the folder and address that
    // publish() relies on.
    void SetUp() override {
        SignedRelease::SetUp();
        program_ = home_.root() / "opt" / "quorv";
        test::write_file(program_, file_text("/usr/bin/true"));
        // 0750 is an unusual mode for a program, so a replacement that fell back to a common
        // default would be noticed.
        ASSERT_EQ(::chmod(program_.c_str(), 0750), 0);
        release_ = file_text("/usr/bin/echo");
    }
    UpdaterOptions install_options() {
        UpdaterOptions o = updater_options();
        o.install.program = program_;
        // Nothing in this fixture creates that folder, so no package list can claim the program,
        // whatever is installed on the machine running the test.
        o.install.package_lists = home_.root() / "no-package-manager";
        return o;
    }
    // Publishes `artefact` as 0.9.1 with a good signature for that version, so a later refusal
    // comes from the download bound or the install step and not from verification.
    Result<ReleaseOffer> offer_of(const std::string& name, const std::string& artefact) {
        auto settings =
            publish(name, "0.9.1", artefact, signer_.sign(update_test::bytes_of(artefact), "version:0.9.1"));
        // Kept because download_and_install needs the same trusted key; tests must call offer_of
        // before they pass `settings_` on.
        settings_ = settings;
        QUORV_TRY(auto offer, check_release(settings, updater_options()));
        // An absent offer becomes an error here, so callers need only test for success.
        if (!offer) return make_error("no release offered");
        return *offer;
    }
    std::filesystem::path program_;
    std::string release_;
    UpdaterSettings settings_;
};

TEST_F(ProgramRelease, AVerifiedReleaseReplacesTheProgramWholeAndARestartStartsIt) {
    // A temporary file an interrupted install left behind.
    test::write_file(program_.parent_path() / ".quorv-update-Ab12Cd", "half");
    // The running program keeps the file it started from open.
    const int running = ::open(program_.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(running, 0);
    auto offer = offer_of("program", release_);
    ASSERT_TRUE(offer.ok()) << offer.message();

    const auto installed = download_and_install(*offer, settings_, install_options());
    ASSERT_TRUE(installed.ok()) << installed.message();

    EXPECT_EQ(file_text(program_), release_);
    struct stat attributes {};
    ASSERT_EQ(::stat(program_.c_str(), &attributes), 0);
    // The mask drops the file type and keeps the permission, set-id and sticky bits, so the new
    // file must carry exactly the old 0750.
    EXPECT_EQ(attributes.st_mode & 07777, 0750U);
    // This covers both the stale file planted above and any temporary file of this install: only
    // the program may remain.
    EXPECT_EQ(folder_names(program_.parent_path()), std::vector<std::string>{"quorv"});
    // The running process still reads the old program through its open file.
    std::string old_bytes(4096, '\0');
    // The descriptor was opened before the install and stays tied to the old file when the path is
    // given a new one. Overwriting the file in place would make the new bytes visible here and
    // disturb a running program.
    ASSERT_GT(::pread(running, old_bytes.data(), old_bytes.size(), 0), 0);
    EXPECT_EQ(old_bytes.substr(0, 64), file_text("/usr/bin/true").substr(0, 64));
    ::close(running);

    // A restart starts the program file's path again: now the new release.
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        ::execl(program_.c_str(), "quorv", "started again", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(out[1]);
    // The parent has closed its write end, so a child that prints nothing gives end of file and
    // not an endless wait.
    char line[64] = {};
    const ssize_t n = ::read(out[0], line, sizeof line - 1);
    ::close(out[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    // echo prints its argument but not the name it was started under, while the old program, true,
    // prints nothing. The text therefore proves that the new file ran. A failed read counts as
    // empty text, so -1 is never turned into a huge length.
    EXPECT_EQ(std::string(line, n > 0 ? static_cast<std::size_t>(n) : 0), "started again\n");
}

// A feed or a download longer than the updater holds ends with a sentence, nothing installed.
TEST_F(ProgramRelease, AFeedOrADownloadPastItsBoundIsRefused) {
    // `settings_` has not been filled yet, so this copy gets an endpoint but no key. The size
    // refusal does not depend on one.
    auto huge = settings_;
    huge.endpoints = {base_ + "/huge/latest.json"};
    const auto feed = check_release(huge, updater_options());
    ASSERT_FALSE(feed.ok());
    EXPECT_EQ(feed.message(), "The update feed " + base_ + "/huge/latest.json is larger than 1 MiB.");

    auto offer = offer_of("long", release_);
    ASSERT_TRUE(offer.ok()) << offer.message();
    auto options = install_options();
    // Lowered to 16 KiB so that the small echo program already exceeds it; its signature is good,
    // so the bound alone is at work.
    options.max_release_bytes = 16384;
    const auto r = download_and_install(*offer, settings_, options);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.message(), "The update's download is larger than 16384 bytes; it was not installed.");
    EXPECT_EQ(file_text(program_), file_text("/usr/bin/true"));
}

// Every refusal leaves the program file as it was and nothing else in its folder.
TEST_F(ProgramRelease, AnInstallThatCannotBeDoneReplacesNothingAndSaysWhy) {
    // Read once before the three cases and compared after the last, so a change made by any of
    // them would show.
    const std::string before = file_text(program_);
    {
        SCOPED_TRACE("not a program");
        // The text is correctly signed and passes verification. A good signature does not make it
        // a program, so the content is checked separately before anything is replaced.
        auto offer = offer_of("text", "release 0.9.1");
        ASSERT_TRUE(offer.ok()) << offer.message();
        const auto r = download_and_install(*offer, settings_, install_options());
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.message(),
                  "The downloaded release is not a program for this computer (Linux on x86-64). Nothing was "
                  "replaced.");
    }
    {
        SCOPED_TRACE("installed by the package manager");
        const auto lists = home_.root() / "dpkg-info";
        // dpkg keeps one installed path per line in such a list. The program's full path among
        // them marks it as the package manager's property.
        test::write_file(lists / "quorv.list", "/.\n/opt\n" + program_.string() + "\n");
        auto options = install_options();
        options.install.package_lists = lists;
        auto offer = offer_of("packaged", release_);
        ASSERT_TRUE(offer.ok()) << offer.message();
        const auto r = download_and_install(*offer, settings_, options);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.message(),
                  "Quorv at " + program_.string() +
                      " was installed by the system's package manager; install the update with it. "
                      "Nothing was replaced.");
    }
    {
        SCOPED_TRACE("a folder this user cannot write");
        // As an unprivileged user (root writes any folder): the folder stays the owner's.
        ASSERT_EQ(::chmod(program_.parent_path().c_str(), 0755), 0);
        // An unprivileged child has to pass through this folder to reach the program's; otherwise
        // it could fail for a different reason than the one under test.
        ASSERT_EQ(::chmod(home_.root().c_str(), 0755), 0);
        int answer[2];
        ASSERT_EQ(::pipe(answer), 0);
        // Giving up root cannot be undone within a process, so a child does it and reports its
        // result as text through a pipe.
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(answer[0]);
            // The group has to change first, since after setuid the process no longer has the
            // right to change it. If either call fails the child exits without writing, and the
            // comparison in the parent then fails on empty text.
            if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(2);
            // A user who was not root at the start owns the folder, so its write bits must go. A
            // child that has just dropped from root does not own it; its chmod has no effect, and
            // mode 0755 already keeps it from writing.
            if (::geteuid() != 0) ::chmod(program_.parent_path().c_str(), 0555);
            const std::vector<std::uint8_t> bytes(release_.begin(), release_.end());
            InstallPlaces places;
            places.program = program_;
            places.package_lists = home_.root() / "no-package-manager";
            // Calls the install step directly with the bytes in memory, so the child needs neither
            // the server nor a download.
            const auto r = install_program(bytes, places);
            const std::string text = r.ok() ? "installed" : r.message();
            (void)!::write(answer[1], text.data(), text.size());
            ::_exit(0);
        }
        ::close(answer[1]);
        std::string text(512, '\0');
        const ssize_t n = ::read(answer[0], text.data(), text.size());
        ::close(answer[0]);
        ::waitpid(child, nullptr, 0);
        ::chmod(program_.parent_path().c_str(), 0755);
        // Cuts the 512-byte buffer to what arrived, so the comparison sees no trailing zero bytes.
        text.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
        EXPECT_EQ(text,
                  "Quorv cannot write to its program folder " + program_.parent_path().string() +
                      " (Permission denied); install the update the way Quorv was installed. Nothing was "
                      "replaced.");
    }
    EXPECT_EQ(file_text(program_), before);
    EXPECT_EQ(folder_names(program_.parent_path()), std::vector<std::string>{"quorv"});
}

}  // namespace
}  // namespace quorv::update
