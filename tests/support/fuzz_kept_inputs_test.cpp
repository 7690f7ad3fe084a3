// Every kept input of a fuzz target (its seeds and the inputs that once failed) runs through the
// target's own entry point in the ordinary unit tests, sanitizer builds included. A test program
// compiles this file with the target's source, naming the seed folder (QUORV_FUZZ_SEEDS) and the
// test suite (QUORV_FUZZ_SUITE).
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

TEST(QUORV_FUZZ_SUITE, KeptInputsRunCleanly) {
    std::size_t count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(QUORV_FUZZ_SEEDS)) {
        if (!entry.is_regular_file()) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()),
                  0)
            << entry.path();
        ++count;
    }
    EXPECT_GT(count, 0U);
}

}  // namespace
