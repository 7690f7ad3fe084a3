// A real plug-in that prints in a loop, loaded by the manager, with the program's own start-up log
// (console and "quorv.log" in a data folder of the test's): the plug-in's lines are held to its
// line limit, a note says how many were dropped, and the log file stays within its bound.
#include <gtest/gtest.h>

#include <boost/json/object.hpp>

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>

#include "logging/startup.hpp"
#include "logging/subscriber.hpp"
#include "plugin/manager.hpp"
#include "runtime/runtime.hpp"
#include "support/temp_home.hpp"

namespace quorv::plugin {
namespace {

namespace fs = std::filesystem;

// Takes the place of the console sink, so the flood does not fill the test's output; what the test
// counts is read from the log files.
class Discard final : public logging::LineSink {
  public:
    void write_line(std::string_view) override {}
};

// The script prints exactly this many lines, and the final check needs the same number, so both
// use this constant.
constexpr int kPrinted = 200'000;

TEST(PluginLogFlood, APluginPrintingInALoopIsHeldToItsLineLimitWithANoteOfWhatWasDropped) {
    test::TempHome home;
    // The subscriber is installed for the whole process, and before the manager exists, so that
    // whatever the plug-in logs from its load onwards goes to this data folder.
    ASSERT_TRUE(logging::try_install_global(logging::build_startup_subscriber(home.data_dir(),
                                                                              logging::LogEnvironment{},
                                                                              std::make_unique<Discard>()))
                    .ok());
    const fs::path plugins = home.data_dir() / "plugins";
    fs::create_directories(plugins / "loud");
    std::ofstream(plugins / "loud" / "plugin.toml") << "id = \"loud\"\nname = \"Loud\"\nversion = \"1.0\"\n";
    // The loop takes the three ways of logging in turn: i = 1 uses `print`, 2 `warn` and 3
    // `quorv.log.info`. They therefore have to share one limit for the totals below to add up. The
    // 100 x's make the lines easy to recognise.
    std::ofstream(plugins / "loud" / "main.lua")
        << "function on_action_shout()\n"
           "  local pad = string.rep('x', 100)\n"
           "  for i = 1, "
        << kPrinted
        << " do\n"
           "    if i % 3 == 0 then quorv.log.info(pad .. ' ' .. i) elseif i % 3 == 1 then print(pad, i) else "
           "warn(pad, ' ', i) end\n"
           "  end\n"
           "  return {{type = 'text', content = 'done'}}\n"
           "end\n";
    {
        // The block ends before the files are read, so the plug-in, the manager and the runtime
        // are gone and the counts are taken once they have stopped logging.
        runtime::Runtime rt{2, 2};
        auto manager = std::make_unique<PluginManager>(plugins);
        auto loaded = rt.block_on(
            manager->load_plugin("loud", PluginConfig{"loud", true, {}, std::nullopt}, HostContext{}));
        ASSERT_TRUE(loaded) << loaded.message();
        auto answered = rt.block_on(manager->call_action("loud", "shout", boost::json::object(), {}));
        ASSERT_TRUE(answered) << answered.message();
        rt.block_on(manager->unload_plugin("loud"));
        manager.reset();
    }

    std::string text;
    // The log may have been rotated during the flood, so the lines can be split over two files;
    // the older one is read first to keep them in order. Without a rotation it does not exist and
    // is skipped.
    for (const char* name : {logging::kPreviousLogFileName, logging::kLogFileName}) {
        const fs::path path = home.data_dir() / "logs" / name;
        if (!fs::exists(path)) continue;
        EXPECT_LE(fs::file_size(path), logging::kRotateThreshold + 4096) << name;
        std::ifstream in(path);
        text += std::string(std::istreambuf_iterator<char>(in), {});
    }
    // `\s+` covers both separators: `print` puts a tab between its arguments, the other two calls
    // a space.
    const std::regex printed(R"(\[plugin\] x{100}\s+\d+)");
    // The group catches the number of dropped lines; singular and plural both match, as in "1 line
    // ... was" and "5 lines ... were".
    const std::regex note(
        R"(\[plugin\] (\d+) lines? of plugin loud (?:was|were) not logged: a plugin may log at most 100 lines a second)");
    std::size_t written = 0;
    std::size_t dropped = 0;
    std::size_t notes = 0;
    std::istringstream lines(text);
    std::string line;
    std::smatch match;
    while (std::getline(lines, line)) {
        if (std::regex_search(line, match, note)) {
            // Each note counts the lines dropped since the one before it, so the numbers are added
            // up: notes of 40 and 60 make 100.
            dropped += std::stoull(match[1].str());
            ++notes;
        } else if (std::regex_search(line, printed)) {
            ++written;
        }
    }
    EXPECT_GE(notes, 1u);
    EXPECT_GT(dropped, 0u);
    EXPECT_GE(written, lua::kLogBurst);
    // Nothing may vanish silently: with 200000 lines printed, 500 written would have to leave
    // exactly 199500 in the notes.
    EXPECT_EQ(written + dropped, static_cast<std::size_t>(kPrinted)) << "every line is written or counted";
}

}  // namespace
}  // namespace quorv::plugin
