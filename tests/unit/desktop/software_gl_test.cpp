/*
 * Makes a throwaway device folder for each table row, asks gl_is_software about that folder and a
 * switch text, and compares the answer with the row's flag. In the table the answer is software
 * unless a renderD128 entry exists and the switch is empty, "0" or "false". The last test checks
 * that the same yes or no reaches the host facts script as its softwareGl value.
 */
#include "desktop/software_gl.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using quorv::desktop::gl_is_software;

struct GlCase {
    const char* name;
    std::vector<std::string> devices;  // files made in the device folder
    // When false the folder is not made, so such a row must list no devices: they could not be
    // written.
    bool folder_exists;
    const char* always_software;
    bool software;
};

class SoftwareGl : public testing::TestWithParam<GlCase> {};

TEST_P(SoftwareGl, FromDevicesAndMesaSwitch) {
    const GlCase& c = GetParam();
    const fs::path dri = fs::path(testing::TempDir()) / (std::string("dri-") + c.name);
    // A folder left by an interrupted run could hold devices the row does not list.
    fs::remove_all(dri);
    if (c.folder_exists) fs::create_directories(dri);
    for (const auto& d : c.devices) std::ofstream(dri / d).put('x');
    EXPECT_EQ(gl_is_software(dri, c.always_software), c.software);
    fs::remove_all(dri);
}

INSTANTIATE_TEST_SUITE_P(Cases, SoftwareGl,
                         testing::Values(GlCase{"no_folder", {}, false, "", true},
                                         GlCase{"empty_folder", {}, true, "", true},
                                         GlCase{"card_only", {"card0"}, true, "", true},
                                         GlCase{"render_node", {"card0", "renderD128"}, true, "", false},
                                         GlCase{"forced_software", {"renderD128"}, true, "1", true},
                                         GlCase{"forced_true", {"renderD128"}, true, "true", true},
                                         GlCase{"switch_off_zero", {"renderD128"}, true, "0", false},
                                         GlCase{"switch_off_false", {"renderD128"}, true, "false", false}),
                         [](const testing::TestParamInfo<GlCase>& info) {
                             // Also part of the row's folder name, so names must be unique.
                             return std::string(info.param.name);
                         });

TEST(HostFacts, ScriptStatesTheAnswer) {
    EXPECT_NE(quorv::desktop::host_facts_script(true).find("softwareGl:true"), std::string::npos);
    EXPECT_NE(quorv::desktop::host_facts_script(false).find("softwareGl:false"), std::string::npos);
}

}  // namespace
