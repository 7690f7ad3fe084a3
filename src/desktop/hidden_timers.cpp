/*
 * Looks through WebKit's full feature list for the one feature with a given identifier and
 * switches it off, reporting whether it was there.
 */
#include "desktop/hidden_timers.hpp"

#include <cstring>

namespace quorv::desktop {

namespace {
constexpr const char* kHiddenPageThrottling = "HiddenPageDOMTimerThrottling";
}  // namespace

bool keep_timers_when_hidden(WebKitSettings* settings) {
    WebKitFeatureList* features = webkit_settings_get_all_features();
    bool found = false;
    for (gsize i = 0; i < webkit_feature_list_get_length(features); ++i) {
        WebKitFeature* feature = webkit_feature_list_get(features, i);
        if (std::strcmp(webkit_feature_get_identifier(feature), kHiddenPageThrottling) != 0) continue;
        webkit_settings_set_feature_enabled(settings, feature, FALSE);
        found = true;
        break;
    }
    // The features belong to the list, so it is released after the last use of one.
    webkit_feature_list_unref(features);
    return found;
}

}  // namespace quorv::desktop
