/*
 * Finds a working playback backend by trying each one for real: first a client connection to
 * PulseAudio, driven by a private event loop on the calling thread, then opening ALSA's default
 * device. Both helpers return an empty string for success and a reason otherwise, and the reasons
 * are joined into one error when both fail. Nothing stays open afterwards, so the answer describes
 * only the moment of the check.
 */
#include "rdp/sound_device.hpp"

#include <alsa/asoundlib.h>
#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/mainloop.h>

#include <algorithm>
#include <cstdint>
#include <memory>

namespace quorv::rdp {

namespace {

struct MainloopFree {
    void operator()(pa_mainloop* m) const { pa_mainloop_free(m); }
};
struct ContextUnref {
    void operator()(pa_context* c) const {
        pa_context_disconnect(c);
        pa_context_unref(c);
    }
};

// "" when a PulseAudio server accepted a client within `limit`, else why not.
std::string pulse_answer(const std::function<bool()>& cancelled, std::chrono::milliseconds limit) {
    // Declared before the context so that it is destroyed after it: the context works through this
    // loop's API.
    std::unique_ptr<pa_mainloop, MainloopFree> loop(pa_mainloop_new());
    if (!loop) return "out of memory";
    std::unique_ptr<pa_context, ContextUnref> context(
        pa_context_new(pa_mainloop_get_api(loop.get()), "Quorv sound check"));
    if (!context) return "out of memory";
    // No autospawn: a server started for this check would be one nobody asked for.
    if (pa_context_connect(context.get(), nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
        return pa_strerror(pa_context_errno(context.get()));
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        const pa_context_state_t state = pa_context_get_state(context.get());
        if (state == PA_CONTEXT_READY) return {};
        // The states on the way to ready count as good; a failed or terminated context ends the
        // wait with its error.
        if (!PA_CONTEXT_IS_GOOD(state)) return pa_strerror(pa_context_errno(context.get()));
        const auto left =
            std::chrono::duration_cast<std::chrono::microseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0) return "the server did not answer in time";
        if (cancelled()) return "the check was cancelled";
        // In microseconds: with 250 ms left the poll waits at most 100 ms, with 40 ms left at most
        // 40 ms, so cancellation and the deadline are both noticed promptly.
        const auto slice = std::min<std::int64_t>(left.count(), 100'000);
        if (pa_mainloop_prepare(loop.get(), static_cast<int>(slice)) < 0 ||
            pa_mainloop_poll(loop.get()) < 0 || pa_mainloop_dispatch(loop.get()) < 0)
            return "its event loop failed";
    }
}

// "" when ALSA's default playback device opens, else why not.
std::string alsa_answer() {
    snd_pcm_t* pcm = nullptr;
    // Non-blocking, so that a busy device fails at once instead of holding up the caller.
    if (int rc = snd_pcm_open(&pcm, "default", SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK); rc < 0)
        return snd_strerror(rc);
    snd_pcm_close(pcm);
    return {};
}

}  // namespace

Result<std::string> find_playback_backend(const std::function<bool()>& cancelled,
                                          std::chrono::milliseconds limit) {
    const std::string pulse = pulse_answer(cancelled, limit);
    if (pulse.empty()) return std::string("pulse");
    const std::string alsa = alsa_answer();
    if (alsa.empty()) return std::string("alsa");
    return make_error(Errc::unavailable, "no sound server is reachable on this computer (PulseAudio: " +
                                             pulse + "; ALSA: " + alsa + ")");
}

}  // namespace quorv::rdp
