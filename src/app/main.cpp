#include "app/startup.hpp"
#include "platform/audio_label.hpp"

int main(int argc, char** argv) {
    // Before anything can start a thread.
    quorv::platform::label_audio_streams();
    return quorv::app::run(quorv::app::parse_arguments(argc, argv));
}
