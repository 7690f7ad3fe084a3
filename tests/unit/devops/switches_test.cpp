/*
 * Checks the names, labels and switches of the areas against one table that all three tests walk.
 * The first test reads each name from JSON, writes it back and compares the texts shown to the
 * user; the second feeds in values that must be refused; the third turns each area on and off
 * while watching the others. A new area needs a row in the table, since nothing here notices a
 * Tool that is absent from it.
 */
#include <gtest/gtest.h>

#include <boost/json/value.hpp>

#include <string>
#include <vector>

#include "devops/switches.hpp"
#include "devops/tool.hpp"
#include "records/records.hpp"

namespace quorv::devops {
namespace {

struct Area {
    const char* json;
    Tool tool;
    const char* label;
};

// The areas of this build with a page in Settings → DevOps, as the page and stored settings name them.
const std::vector<Area>& areas() {
    // Built on the first call and then shared by reference.
    static const std::vector<Area> list = {
        {"ansible", Tool::ansible, "Ansible"},          {"tofu", Tool::tofu, "OpenTofu"},
        {"databases", Tool::databases, "Databases"},    {"containers", Tool::containers, "Containers"},
        {"kubernetes", Tool::kubernetes, "Kubernetes"},
    };
    return list;
}

TEST(DevopsSwitches, EachAreaKeepsItsNameAndItsLabel) {
    for (const Area& area : areas()) {
        SCOPED_TRACE(area.json);
        auto read = records::from_value<Tool>(boost::json::value(area.json));
        ASSERT_TRUE(read) << read.message();
        EXPECT_EQ(*read, area.tool);
        EXPECT_EQ(records::to_json(area.tool), std::string("\"") + area.json + "\"");
        EXPECT_EQ(tool_label(area.tool), area.label);
        EXPECT_EQ(turned_off_text(area.tool),
                  std::string(area.label) + " is turned off. Turn it on in Settings \xE2\x86\x92 DevOps.");
    }
}

TEST(DevopsSwitches, AnUnknownNameIsRefusedNamingEveryArea) {
    // Differs from the stored name "ansible" in its capital alone, so names are matched by case.
    auto read = records::from_value<Tool>(boost::json::value("Ansible"));
    ASSERT_FALSE(read);
    EXPECT_TRUE(read.message().starts_with("unknown variant `Ansible`, expected one of `")) << read.message();
    for (const Area& area : areas())
        EXPECT_NE(read.message().find(std::string("`") + area.json + "`"), std::string::npos)
            << read.message();
    EXPECT_FALSE(records::from_value<Tool>(boost::json::value("")));
    // A number is refused too, not taken as a position in the enum.
    EXPECT_FALSE(records::from_value<Tool>(boost::json::value(3)));
}

TEST(DevopsSwitches, EveryAreaStartsOffAndTurnsOnAndOffAlone) {
    DevopsSwitches switches;
    for (const Area& area : areas()) {
        SCOPED_TRACE(area.json);
        EXPECT_FALSE(switches.enabled(area.tool));
        auto refused = switches.require_enabled(area.tool);
        ASSERT_FALSE(refused);
        EXPECT_TRUE(refused.error().is(Errc::unavailable));
        EXPECT_EQ(refused.message(), turned_off_text(area.tool));
    }
    for (const Area& area : areas()) {
        SCOPED_TRACE(area.json);
        switches.set(area.tool, true);
        for (const Area& other : areas())
            EXPECT_EQ(switches.enabled(other.tool), other.tool == area.tool) << other.json;
        EXPECT_TRUE(switches.require_enabled(area.tool));
        // Turned off before the next round; left on, it would break the check there that a single
        // area is enabled.
        switches.set(area.tool, false);
        EXPECT_FALSE(switches.enabled(area.tool));
    }
}

}  // namespace
}  // namespace quorv::devops
