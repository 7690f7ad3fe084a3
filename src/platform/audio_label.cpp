#include "platform/audio_label.hpp"

#include <cstdlib>
#include <string>

namespace quorv::platform {

void label_audio_streams() {
    const std::string name(kAudioApplicationName);
    // NOLINTNEXTLINE(concurrency-mt-unsafe): called from main before any other thread starts
    ::setenv(kAudioNameVariable, name.c_str(), 1);
}

}  // namespace quorv::platform
