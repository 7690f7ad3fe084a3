// Every kept input of the configuration reader's fuzz target (seeds and inputs that once failed)
// runs through the target's own entry point in the ordinary unit tests, sanitizer builds included.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

TEST(SshconfReaderFuzzRegression, KeptInputsRunCleanly) {
    std::size_t count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(QUORV_SSHCONF_FUZZ_SEEDS)) {
        if (!entry.is_regular_file()) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), 0)
            << entry.path();
        ++count;
    }
    EXPECT_GT(count, 0U);
}

}  // namespace
