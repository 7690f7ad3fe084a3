// The sample's JSON form: the page reads its keys in this order and its floats as numbers.
#include <gtest/gtest.h>

#include <limits>

#include "monitoring/host_stats.hpp"
#include "records/records.hpp"

namespace quorv::monitoring {
namespace {

// Whole-number floats keep their ".0", while the integer fields are written without a fraction.
TEST(HostStatsJson, KeysInOrderFloatsWithFractionsNonFiniteAsNull) {
    struct Case {
        HostStats stats;
        std::string_view json;
    };
    HostStats full;
    full.cpu = 37.0;
    full.ram = 12.345;
    full.ramTotal = 25273036800;
    full.ramUsed = 1;
    full.disk = 56.0;
    full.users = {"ann@pts/0 (192.0.2.1)", "bob@tty1"};
    full.netUp = 2000;
    // This is the largest 64-bit unsigned value. It must be written as an integer, since a double
    // cannot hold it exactly and a signed type would turn it negative.
    full.netDown = 18446744073709551615u;
    HostStats odd;
    // JSON has no form for NaN or infinity, so both must come out as null and leave the text
    // parsable.
    odd.cpu = std::numeric_limits<double>::quiet_NaN();
    odd.ram = std::numeric_limits<double>::infinity();
    odd.disk = 0.1;
    full.sampledAt = 1798761600000;
    // The values go in by position: eight absent figures in field order, then sampledAt. A field
    // added or moved in the struct changes what this line means.
    HostStats absent{std::nullopt, std::nullopt, std::nullopt,
                     std::nullopt, std::nullopt, std::nullopt,
                     std::nullopt, std::nullopt, 5};
    // A default sample gives zeros and an empty list, an absent figure gives null; the page can
    // tell the two apart.
    const Case cases[] = {
        {HostStats{},
         R"j({"cpu":0.0,"ram":0.0,"ramTotal":0,"ramUsed":0,"disk":0.0,"users":[],"netUp":0,"netDown":0,)j"
         R"j("sampledAt":0})j"},
        {full,
         R"j({"cpu":37.0,"ram":12.345,"ramTotal":25273036800,"ramUsed":1,"disk":56.0,)j"
         R"j("users":["ann@pts/0 (192.0.2.1)","bob@tty1"],"netUp":2000,"netDown":18446744073709551615,)j"
         R"j("sampledAt":1798761600000})j"},
        {odd,
         R"j({"cpu":null,"ram":null,"ramTotal":0,"ramUsed":0,"disk":0.1,"users":[],"netUp":0,"netDown":0,)j"
         R"j("sampledAt":0})j"},
        {absent,
         R"j({"cpu":null,"ram":null,"ramTotal":null,"ramUsed":null,"disk":null,"users":null,"netUp":null,)j"
         R"j("netDown":null,"sampledAt":5})j"},
    };
    for (const Case& c : cases) EXPECT_EQ(records::to_json(c.stats), c.json);
}

}  // namespace
}  // namespace quorv::monitoring
