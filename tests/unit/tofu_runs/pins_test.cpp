// Pins read from a project folder (the pin file, else an exact required_version), the pin file's
// write and removal, removing installed versions, and which executable a project resolves to.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include <filesystem>
#include <fstream>

#include "peers/process.hpp"
#include "records/records.hpp"
#include "tofu/cli/one_shot.hpp"
#include "tofu/cli/pins.hpp"
#include "tofu/cli/resolve.hpp"

namespace quorv::tofu {
namespace {

namespace fs = std::filesystem;

// Replaces a file that is already there, which lets a test change a pin or a script by writing it
// again.
void write(const fs::path& path, const std::string& text, unsigned mode = 0644) {
    fs::create_directories(path.parent_path());
    // The unnamed stream is closed at the end of this statement. The text is therefore complete
    // before the mode is set, and a script is no longer open for writing when it is started, which
    // Linux would refuse.
    std::ofstream(path, std::ios::binary) << text;
    ::chmod(path.c_str(), mode);
}

// A file that cannot be opened reads as an empty string, not as an error.
std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Lets an ordinary test wait for a coroutine. It has to be run on its context before the result is
// fetched: get() on the same thread without io.run() would wait forever. An exception thrown by
// the work comes out of get() and fails the test.
template <class T>
T run(boost::asio::awaitable<T> work) {
    boost::asio::io_context io;
    auto done = boost::asio::co_spawn(io, std::move(work), boost::asio::use_future);
    io.run();
    return done.get();
}

TEST(TofuPins, RequiredVersionTable) {
    // Only one exact version counts as a pin, with or without quotes and a leading equals sign.
    // Ranges, lists, a v before the number, an empty string and a missing equals sign give none.
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"terraform {\n  required_version = \"1.6.0\"\n}\n", "1.6.0"},
        {"required_version = 1.6.0", "1.6.0"},
        {"  required_version = \"= 1.6.2\"\r\n", "1.6.2"},
        {"required_version=\"=1.6.2\"", "1.6.2"},
        {"required_version = \">= 1.6.0\"", std::nullopt},
        {"required_version = \"~> 1.6\"", std::nullopt},
        {"required_version = \"1.6.0, < 2.0\"", std::nullopt},
        {"required_version = \"v1.6.0\"", std::nullopt},
        {"required_version = \"\"", std::nullopt},
        {"required_version \"1.6.0\"", std::nullopt},
        {"required_version = \">= 1.0\"\nrequired_version = \"1.7.0\"", std::nullopt},  // the first line only
        {"# nothing here", std::nullopt},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(parse_required_version(text), expected) << text;
}

TEST(TofuPins, PinFileThenConfigurationFiles) {
    testpeers::TempDir dir("quorvpin");
    const fs::path& p = dir.path();
    EXPECT_FALSE(read_version_pin(p));
    // A range does not pin anything, and it does not end the search either: b.tf, written next, is
    // still found.
    write(p / "a.tf", "terraform {\n  required_version = \">= 1.6.0\"\n}\n");
    EXPECT_FALSE(read_version_pin(p));
    write(p / "b.tf", "terraform {\n  required_version = \"1.6.2\"\n}\n");
    write(p / "c.tfvars", "required_version = \"9.9.9\"\n");
    EXPECT_EQ(read_version_pin(p), (VersionPin{"1.6.2", "required_version"}));
    // Once blanks and the leading v letters are gone nothing is left, so the pin file counts as
    // empty and the configuration files decide again.
    write(p / ".opentofu-version", " \n vvv \n");
    EXPECT_EQ(read_version_pin(p), (VersionPin{"1.6.2", "required_version"}));
    // A usable pin file goes before required_version, and its v is dropped on reading.
    write(p / ".opentofu-version", "v1.8.0\n");
    EXPECT_EQ(read_version_pin(p), (VersionPin{"1.8.0", ".opentofu-version"}));

    // Writing trims the blanks and ends the line but keeps the v; only reading removes it. The
    // file thus holds v1.7.0 while the pin is 1.7.0.
    ASSERT_TRUE(write_version_pin(p, std::string("  v1.7.0  ")));
    EXPECT_EQ(read(p / ".opentofu-version"), "v1.7.0\n");
    EXPECT_EQ(read_version_pin(p), (VersionPin{"1.7.0", ".opentofu-version"}));
    ASSERT_TRUE(write_version_pin(p, std::nullopt));
    EXPECT_FALSE(fs::exists(p / ".opentofu-version"));
    EXPECT_TRUE(write_version_pin(p, std::nullopt));  // no pin file is no error
    // The project folder has to exist: writing a pin does not create it.
    EXPECT_FALSE(write_version_pin(p / "missing", std::string("1.0.0")));
}

TEST(TofuPins, RemovingInstalledVersions) {
    testpeers::TempDir data("quorvpin");
    const fs::path tools = data.path() / "tools" / "opentofu";
    write(tools / "1.9.0" / "tofu", "x", 0755);
    // A version folder without its executable does not count as installed, and the refused removal
    // leaves it in place.
    fs::create_directories(tools / "1.8.0");
    EXPECT_EQ(remove_tofu_version(data.path(), "1.8.0").message(), "OpenTofu 1.8.0 is not installed");
    EXPECT_TRUE(fs::exists(tools / "1.8.0"));
    // As folder names these would lead to the opentofu folder itself or to its parent, and
    // removing that would take every version along. They get the ordinary sentence for a version
    // that is not installed, and 1.9.0 must still be there for the removal below.
    for (const char* bad : {"..", ".", "", "1.9.0/..", "../opentofu"})
        EXPECT_EQ(remove_tofu_version(data.path(), bad).message(), not_installed_text(bad)) << bad;
    EXPECT_TRUE(remove_tofu_version(data.path(), "1.9.0"));
    EXPECT_FALSE(fs::exists(tools / "1.9.0"));
    EXPECT_TRUE(fs::exists(tools));
}

// Gives each test its own bin, data and project folders, so pins, managed versions and executables
// on PATH can be set up independently.
class Resolution : public ::testing::Test {
  protected:
    Resolution() {
        fs::create_directories(bin());
        fs::create_directories(project());
        // PATH holds the test's bin folder alone, so a tofu or terraform installed on the machine
        // cannot change a result.
        env.reset({"PATH=" + bin().string()});
    }
    fs::path bin() const { return dir.path() / "bin"; }
    fs::path data() const { return dir.path() / "data"; }
    fs::path project() const { return dir.path() / "project"; }
    // The script prints the same version line whatever its arguments are. Calling this again with
    // the same name replaces the executable.
    void path_tofu(const std::string& name, const std::string& version) const {
        write(bin() / name, "#!/bin/sh\necho 'OpenTofu v" + version + "'\n", 0755);
    }
    // The script prints nothing, so a managed version can be known only by the name of its folder.
    void install(const std::string& version) const {
        write(data() / "tools" / "opentofu" / version / "tofu", "#!/bin/sh\n", 0755);
    }
    // Without a project no folder is passed, and so no pin can apply.
    TofuResolution resolve(bool with_project = true) {
        std::optional<fs::path> p;
        if (with_project) p = project();
        return run(resolve_tofu_binary(data(), env, p));
    }
    ToolchainStatus status(bool with_project = true) {
        std::optional<fs::path> p;
        if (with_project) p = project();
        return run(binary_status(data(), env, p));
    }

    // Declared before env and ready before the constructor's body, which builds its paths from it.
    testpeers::TempDir dir{"quorvresolve"};
    toolchain::ToolEnvironment env;
};

TEST_F(Resolution, PinnedProjectsNeverFallBackToAnotherVersion) {
    EXPECT_TRUE(std::holds_alternative<resolution::NotFound>(resolve()));
    install("1.9.0");
    install("1.10.0");
    install("1.10.0-rc1");
    // Versions are ordered by number, since as text 1.9.0 would come after 1.10.0. The release
    // also goes before its own 1.10.0-rc1. std::get throws on another outcome, which fails the
    // test.
    auto found = std::get<resolution::Found>(resolve()).binary;
    EXPECT_EQ(found.version, "1.10.0");
    EXPECT_EQ(found.source, BinarySource::managed);

    write(project() / ".opentofu-version", "1.8.0\n");
    path_tofu("tofu", "1.7.0");
    // Managed 1.9.0 and 1.10.0 and the 1.7.0 on PATH are all present, yet none of them stands in
    // for the pinned 1.8.0.
    EXPECT_EQ(std::get<resolution::PinnedMissing>(resolve()).version, "1.8.0");
    // An executable on PATH satisfies the pin when its version is equal; once 1.8.0 is also
    // installed below, the managed one is preferred.
    path_tofu("tofu", "1.8.0");
    found = std::get<resolution::Found>(resolve()).binary;
    EXPECT_EQ(found.path, bin() / "tofu");
    EXPECT_EQ(found.source, BinarySource::path);
    install("1.8.0");
    found = std::get<resolution::Found>(resolve()).binary;
    EXPECT_EQ(found.path, data() / "tools" / "opentofu" / "1.8.0" / "tofu");

    // A pin that names a path resolves to nothing under or outside the tools folder.
    write(project() / ".opentofu-version", "../1.8.0\n");
    // The pin is reported as written, and the 1.8.0 on PATH is not taken for it either.
    EXPECT_EQ(std::get<resolution::PinnedMissing>(resolve()).version, "../1.8.0");
}

// A one-shot here that does not end within its limit is ended, with a sentence of its own; one
// that ends in time keeps its output and status.
TEST_F(Resolution, OneShotsHereHaveATimeLimit) {
    // The version question is answered at once, so that only the command itself can run late. The
    // path of sleep is absolute because PATH holds only the test's bin folder, and exec puts it in
    // the shell's place, leaving no child behind when the process is ended.
    write(bin() / "tofu",
          "#!/bin/sh\n[ \"$1\" = version ] && { echo 'OpenTofu v1.8.0'; exit 0; }\n"
          "[ \"$2\" = slow ] && exec /bin/sleep 120\necho listed; exit 0\n",
          0755);
    // Two seconds are far below the script's 120, so the slow call has to be ended by the limit.
    // The environment is passed by pointer and stays alive as a member of the fixture.
    const CliPlace place{data(), &env, nullptr, std::chrono::seconds(2), {}};
    // What a one-shot gave: its standard output, or its failure's sentence behind "failed: ".
    const auto outcome = [&](std::vector<std::string> args) {
        // The coroutine captures nothing and takes its values as parameters, because parameters
        // are kept in the coroutine's frame while captures would stay in the lambda object.
        return run([](CliPlace p, fs::path folder,
                      std::vector<std::string> a) -> boost::asio::awaitable<std::string> {
            Result<CliOutput> ran =
                co_await run_tofu_cli(std::move(p), std::move(folder), std::move(a), "tofu state list");
            co_return ran ? ran->out : "failed: " + ran.error().message;
        }(place, project(), std::move(args)));
    };
    // The name in the sentence is the label given to run_tofu_cli, not the arguments: the call was
    // state slow, but the text says tofu state list.
    EXPECT_EQ(outcome({"state", "slow"}), "failed: tofu state list did not finish within 2 seconds");
    EXPECT_EQ(outcome({"state", "list"}), "listed\n");
    EXPECT_EQ(one_shot_timeout_text("tofu", kOneShotLimit), "tofu did not finish within 300 seconds");
}

// The terraform executable is used only while bin has no tofu; adding one changes the result
// although terraform is still there.
TEST_F(Resolution, TerraformIsTheFallbackOfThePathProbe) {
    path_tofu("terraform", "1.5.7");
    auto found = std::get<resolution::Found>(resolve()).binary;
    EXPECT_EQ(found.path, bin() / "terraform");
    EXPECT_EQ(found.version, "1.5.7");
    path_tofu("tofu", "1.8.0");
    EXPECT_EQ(std::get<resolution::Found>(resolve()).binary.path, bin() / "tofu");
}

TEST_F(Resolution, StatusRecord) {
    // The installed 1.9.0 does not match the pin 1.8.0, so resolved is null while installed still
    // lists it. The pin is shown without its v.
    install("1.9.0");
    write(project() / ".opentofu-version", "v1.8.0\n");
    EXPECT_EQ(
        records::to_json(status()),
        R"({"resolved":null,"installed":["1.9.0"],"pinned":"1.8.0","pinSource":".opentofu-version","pathAvailable":false})");
    // Without a project the pin no longer counts, and the managed 1.9.0 is chosen over the 1.2.3
    // on PATH, which only shows as pathAvailable.
    path_tofu("tofu", "1.2.3");
    const std::string exe = (data() / "tools" / "opentofu" / "1.9.0" / "tofu").string();
    EXPECT_EQ(
        records::to_json(status(false)),
        R"({"resolved":{"path":")" + exe +
            R"(","version":"1.9.0","source":"managed"},"installed":["1.9.0"],"pinned":null,"pinSource":null,"pathAvailable":true})");
}

}  // namespace
}  // namespace quorv::tofu
