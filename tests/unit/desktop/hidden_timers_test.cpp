/*
 * Checks that keep_timers_when_hidden turns off WebKit's throttling of timers in hidden pages, and
 * that a second call leaves it off. The state is read back from WebKit's own feature list before
 * and after each call.
 */
#include "desktop/hidden_timers.hpp"

#include <gtest/gtest.h>

#include <cstring>

namespace quorv::desktop {
namespace {

// The hidden-page timer throttling of `settings`, as WebKit reports it.
bool throttled(WebKitSettings* settings) {
    WebKitFeatureList* features = webkit_settings_get_all_features();
    bool enabled = false;
    // If no feature has this identifier the result is false, which the check of the default then
    // catches.
    for (gsize i = 0; i < webkit_feature_list_get_length(features); ++i) {
        WebKitFeature* feature = webkit_feature_list_get(features, i);
        if (std::strcmp(webkit_feature_get_identifier(feature), "HiddenPageDOMTimerThrottling") == 0)
            enabled = webkit_settings_get_feature_enabled(settings, feature) != FALSE;
    }
    webkit_feature_list_unref(features);
    return enabled;
}

TEST(HiddenTimers, AHiddenPageKeepsItsTimers) {
    // Reports a missing display as false, where gtk_init would end the whole test program.
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display";
    WebKitSettings* settings = webkit_settings_new();
    ASSERT_TRUE(throttled(settings)) << "WebKit's default throttles a hidden page's timers";
    EXPECT_TRUE(keep_timers_when_hidden(settings));
    EXPECT_FALSE(throttled(settings));
    // Asked again, it stays off and says so.
    EXPECT_TRUE(keep_timers_when_hidden(settings));
    EXPECT_FALSE(throttled(settings));
    g_object_unref(settings);
}

}  // namespace
}  // namespace quorv::desktop
