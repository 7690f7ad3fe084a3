/*
 * Drives one remote desktop session over FreeRDP, from first connect to the closing event. The run
 * loops over passes: connect() builds a new FreeRDP instance, active_loop() serves it,
 * release_instance() takes it down, and how the loop ended decides between closing and another
 * pass. FreeRDP calls back on a context that carries a pointer to the run, so that pointer must be
 * stored before freerdp_connect(). Input, clipboard, stop and output-room signals set one shared
 * event, which the active loop waits on beside FreeRDP's own handles. The reconnect cookie, the
 * attempt count and the desktop size in the configuration outlive a pass, while the instance does
 * not.
 */
#include "rdp/session.hpp"

#include <freerdp/addin.h>
#include <freerdp/channels/channels.h>
#include <freerdp/channels/rdpgfx.h>
#include <freerdp/client/channels.h>
#include <freerdp/client/cmdline.h>
#include <freerdp/event.h>
#include <freerdp/freerdp.h>
#include <freerdp/gdi/gdi.h>
#include <freerdp/gdi/gfx.h>
#include <freerdp/graphics.h>
#include <freerdp/input.h>
#include <freerdp/session.h>
#include <freerdp/settings.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <winpr/synch.h>
#include <winpr/wtsapi.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <utility>

#include "logging/log.hpp"
#include "rdp/audio_input_addin.hpp"
#include "rdp/certificate.hpp"
#include "rdp/channel_sends.hpp"
#include "rdp/clipboard_session.hpp"
#include "rdp/connect_clock.hpp"
#include "rdp/desktop_output.hpp"
#include "rdp/display_control.hpp"
#include "rdp/drive_addin.hpp"
#include "rdp/drive_logon_notice.hpp"
#include "rdp/freerdp_errors.hpp"
#include "rdp/freerdp_loggers.hpp"
#include "rdp/gateway/session_path.hpp"
#include "rdp/input_sender.hpp"
#include "rdp/log_targets.hpp"
#include "rdp/rail_session.hpp"
#include "rdp/reconnect_gate.hpp"
#include "rdp/resize_queue.hpp"
#include "rdp/security_probe.hpp"
#include "rdp/sound_channel.hpp"
#include "rdp/sound_device.hpp"
#include "rdp/sound_plan.hpp"
#include "rdp/stream_methods.hpp"

namespace quorv::rdp {

namespace {

// Limit for the extra probe connect() makes after a failed security negotiation. It comes on top
// of the connect time limit, whose watch thread has ended by then.
constexpr std::chrono::milliseconds kSecurityProbeLimit{5000};

// Asks run() for a new connection at this size. The size travels through the session's
// configuration, where apply_settings() picks it up on the next pass.
struct ReconnectWithSize {
    std::uint16_t width;
    std::uint16_t height;
    ResizeReconnectCause cause;
};
// An end without an error: the user's stop, or a disconnect for which the server's code gives a
// reason. run() reports it as Terminated with that reason.
struct LoopStopped {
    DisconnectReason reason;
};
// An end with an error. With recoverable set, run() asks the reconnect gate before it reports the
// error; without it the session terminates at once.
struct LoopFailed {
    SessionError error;
    bool recoverable;
};
using ActiveLoopExit = std::variant<LoopStopped, ReconnectWithSize, LoopFailed>;

// Translates the end of a channel into an end of the loop. A channel failure is not recoverable
// here and has no FreeRDP error code, hence the 0.
ActiveLoopExit loop_exit(const ChannelLoopEnd& end) {
    if (end.stopped) return LoopStopped{DisconnectReason{DisconnectReason::Kind::UserInitiated, {}}};
    return LoopFailed{SessionError{end.context, end.description, 0}, false};
}

}  // namespace

// One session's run on its thread: the connection passes and the active loop over FreeRDP.
class SessionRun {
  public:
    // The lambdas given to channels_ read wake_ when they are called. At that point in the
    // initializer list the event does not exist yet, so they must not run before the body has
    // created it.
    explicit SessionRun(DriverSession& session)
        : s_(session),
          clipboard_(session.config_.clipboard_disabled ? std::nullopt : session.clipboard_backend_,
                     session.control_.clipboard, session.log_id_),
          channels_(
              [this](DriverOutputEvent e) {
                  return s_.output_.send_or_stop(std::move(e), *s_.control_.stop);
              },
              [this] { SetEvent(wake_); }, session.log_id_) {
        // Manual reset, initially unset: a wake that comes while the loop is busy stays set until
        // active_loop() resets it, so it is not lost.
        wake_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        s_.control_.input->set_wake([ev = wake_] { SetEvent(ev); });
        s_.control_.clipboard->set_wake([ev = wake_] { SetEvent(ev); });
        // Regions that found the output queue full are made good once the application took one.
        s_.output_.set_room_wake([ev = wake_] { SetEvent(ev); });
        // Registered after the event is created, because on_stop() sets it.
        stop_waker_ = s_.control_.stop->add_waker([this] { on_stop(); });
    }
    // Takes back every wake callback before the event is closed; one left behind could set a
    // closed handle, or reach a run that is gone.
    ~SessionRun() {
        s_.control_.stop->remove_waker(stop_waker_);
        s_.control_.input->set_wake(nullptr);
        s_.control_.clipboard->set_wake(nullptr);
        s_.output_.set_room_wake(nullptr);
        CloseHandle(wake_);
    }
    // Not copyable: the registered callbacks and FreeRDP's context hold this object's address, and
    // it owns the event handle.
    SessionRun(const SessionRun&) = delete;
    SessionRun& operator=(const SessionRun&) = delete;

    void run();

    // FreeRDP callbacks, reached through the context.
    BOOL pre_connect();
    BOOL post_connect();
    void post_disconnect();
    int verify_certificate(const BYTE* data, size_t length, const char* hostname);
    int check_certificate(const BYTE* data, size_t length, const char* hostname);
    BOOL end_paint();
    BOOL desktop_resize();
    void activated(bool first_activation);
    BOOL session_notice(UINT32 type, void* data);
    BOOL pointer_new(rdpPointer* pointer);
    void pointer_free(rdpPointer* pointer);
    BOOL pointer_set(const rdpPointer* pointer);
    BOOL pointer_set_null();
    BOOL pointer_set_default();
    BOOL pointer_set_position(UINT32 x, UINT32 y);
    BOOL receive_channel_data(UINT16 channel, const BYTE* data, size_t size, UINT32 flags, size_t total);
    SessionClipboard& clipboard() { return clipboard_; }
    const std::shared_ptr<AudioInputLink>& audio_input() const { return audio_input_; }
    SessionChannels& channels() { return channels_; }
    DisplayControl& display_control() { return display_; }

  private:
    struct Connection;
    // Connected leaves instance_ ready for active_loop(), Stopped ends the session without an
    // error, and Failed goes to the reconnect gate before its error is reported.
    enum class ConnectOutcome { Connected, Stopped, Failed };

    void on_stop();
    bool stopped() const { return s_.control_.stop->raised(); }
    // Sends an event that must arrive; false when the stop signal or the receiver's end cut it off.
    bool send_session_event(DriverOutputEvent event);
    void post_stopped_termination();

    ConnectOutcome connect(SessionError& error);
    // The reconnect gate for this session: true to connect again.
    bool reconnect_again();
    void offer_cookie(rdpSettings* settings);
    void plan_sound();
    void apply_settings(rdpSettings* settings);
    ActiveLoopExit active_loop();
    std::optional<ActiveLoopExit> drain_input();
    std::optional<ActiveLoopExit> handle_resize_step(const ResizeStep& step, std::string_view write_context);
    bool load_dynamic_channels(rdpContext* context);
    DesktopImageView desktop_image() const;
    void desktop_changed_whole();
    SessionError last_error(std::string_view fallback_context) const;
    void release_instance();

    DriverSession& s_;
    SessionClipboard clipboard_;
    SessionChannels channels_;  // RemoteApp, touch and pen
    ChannelSends sends_{s_.log_id_};
    // Made anew for each connection, and null when audio input is not configured. The channel
    // addin gets it through audio_input_link_of().
    std::shared_ptr<AudioInputLink> audio_input_;  // the connection's microphone channel
    HANDLE wake_ = nullptr;
    DisplayControl display_{[this] { SetEvent(wake_); }};
    // The server's auto-reconnect cookie, kept across connections; offered once, on an automatic
    // reconnection (which sessions are started without).
    std::optional<ArcCookie> arc_cookie_;
    // A value other than 0 marks the pass as an automatic reconnection, which is what
    // offer_cookie() tests. run() sets it back to 0 after a successful connect and before a resize
    // reconnect.
    std::uint32_t reconnect_attempts_ = 0;
    bool cookie_offered_ = false;  // by the current connection
    ResizeQueue resize_;
    LogonNoticeOrder device_notices_;  // one connection's device channel
    InputSender input_sender_{s_.log_id_};
    std::uint64_t stop_waker_ = 0;
    // Null between passes. release_instance() relies on that to do nothing when no instance was
    // made.
    freerdp* instance_ = nullptr;
    // The desktop image's way out: the rectangles drawn in each batch, sent whole or as regions.
    DesktopOutput desktop_{s_.region_updates_};
    // Set by check_certificate() and cleared for each connection; last_error() then blames the TLS
    // step whatever code FreeRDP left behind.
    bool certificate_refused_ = false;
    bool nla_selected_ = false;  // the server chose CredSSP and its TLS certificate was accepted
    // Together with nla_selected_ this marks the stretch between the accepted certificate and
    // post_connect(), which last_error() uses to place a failure.
    bool post_connected_ = false;
    // The sound of this connection; why it does not play here is said once per session.
    SoundChannelPlan sound_;
    bool sound_not_played_said_ = false;
    std::string sound_notice_;  // for the next Connected

    // The connect watch: aborts freerdp_connect on a stop or when the time limit passes; the clock
    // stands still while a certificate question is open.
    std::mutex watch_mutex_;
    // Notified by a stop, by the clock resuming after a certificate question and by the end of
    // freerdp_connect(). The watch checks all its conditions again after each wake.
    std::condition_variable watch_cv_;
    std::optional<ConnectClock> clock_;
    bool connect_done_ = false;
    // Written by the watch thread under the mutex. connect() reads it without the lock, which is
    // sound because it has joined the thread first.
    bool timed_out_ = false;
    // FreeRDP is in our certificate check, or ends the connection after a refusal: the watch
    // leaves its transport alone.
    bool transport_in_use_ = false;
};

namespace {

// FreeRDP allocates ContextSize bytes and hands out a pointer to the start, so base must stay the
// first member for the cast in run_of() to hold.
struct QuorvContext {
    rdpContext base;
    SessionRun* run;
};

// The same layout for cursors: base comes first, and the size set in post_connect() makes FreeRDP
// allocate room for the image pointer behind it.
struct QuorvPointer {
    rdpPointer base;
    // A raw owning pointer, because FreeRDP allocates the struct as plain memory and runs no
    // destructor. pointer_new() fills it and pointer_free() deletes it.
    PointerImage* image;
};

// Uses shutdown() and not close(): a blocked read returns at once, while the descriptor still
// belongs to FreeRDP, which closes it itself. The caller must hold off while FreeRDP is taking the
// transport apart.
void shut_down_sockets(rdpContext* context) {
    HANDLE handles[64];
    const DWORD n = freerdp_get_event_handles(context, handles, 64);
    for (DWORD i = 0; i < n; ++i) {
        const int fd = GetEventFileDescriptor(handles[i]);
        struct stat st {};
        // The handles include plain events as well as the connection, so each descriptor is
        // checked to be a socket first.
        if (fd >= 0 && ::fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode)) ::shutdown(fd, SHUT_RDWR);
    }
}

// Valid only once connect() has stored the run in the context, which it does before any callback
// can fire.
SessionRun& run_of(rdpContext* context) {
    return *reinterpret_cast<QuorvContext*>(context)->run;
}
SessionRun& run_of(freerdp* instance) {
    return run_of(instance->context);
}

}  // namespace

// Gives null for a null context, and also when the connection has no audio input configured.
std::shared_ptr<AudioInputLink> audio_input_link_of(rdpContext* context) {
    return context ? run_of(context).audio_input() : nullptr;
}

// Ends whichever wait the session is in: the event wakes the active loop, the condition variable
// wakes the connect watch. Taking the mutex keeps the notification from falling between the
// watch's look at the stop signal and its wait, where it would be lost.
void SessionRun::on_stop() {
    SetEvent(wake_);
    std::lock_guard lock(watch_mutex_);
    watch_cv_.notify_all();
}

bool SessionRun::send_session_event(DriverOutputEvent event) {
    return s_.output_.send_or_stop(std::move(event), *s_.control_.stop) == OutputSend::Sent;
}

// Uses send_final() because send_or_stop() gives up once the stop signal is raised, and that is
// the usual state here. The result is ignored: the session ends either way.
void SessionRun::post_stopped_termination() {
    (void)s_.output_.send_final(
        output::Terminated{DisconnectReason{DisconnectReason::Kind::UserInitiated, {}}});
}

// Every return comes after an attempt to send a closing event, either ConnectionFailure or
// Terminated. When a normal send is cut off, the stopped termination takes its place.
void SessionRun::run() {
    if (stopped()) {
        post_stopped_termination();
        return;
    }
    for (;;) {
        if (stopped()) {
            post_stopped_termination();
            return;
        }
        SessionError error;
        const ConnectOutcome outcome = connect(error);
        if (outcome == ConnectOutcome::Stopped) {
            release_instance();
            post_stopped_termination();
            return;
        }
        // The error was copied out of the instance inside connect(), so the instance can go before
        // the gate runs and no half-open connection is kept during a wait.
        if (outcome == ConnectOutcome::Failed) {
            release_instance();
            if (reconnect_again()) continue;
            if (!send_session_event(output::ConnectionFailure{error})) post_stopped_termination();
            return;
        }
        // A cookie is offered once; a resumed session counts its attempts afresh.
        if (cookie_offered_) arc_cookie_.reset();
        reconnect_attempts_ = 0;
        // The exchange empties the notice, so a later reconnection does not repeat it.
        if (!send_session_event(output::Connected{std::exchange(sound_notice_, {})})) {
            release_instance();
            post_stopped_termination();
            return;
        }
        // The exit value holds copies of what it reports, since the context it was read from is
        // freed on the next line.
        ActiveLoopExit exit = active_loop();
        release_instance();
        if (auto* st = std::get_if<LoopStopped>(&exit)) {
            if (!send_session_event(output::Terminated{st->reason})) post_stopped_termination();
            return;
        }
        if (auto* resize = std::get_if<ReconnectWithSize>(&exit)) {
            if (!send_session_event(output::ReconnectForResize{resize->cause})) {
                post_stopped_termination();
                return;
            }
            // A resize reconnect is a fresh connection and not a resumption: without a cookie and
            // with 0 attempts, offer_cookie() offers nothing.
            arc_cookie_.reset();
            reconnect_attempts_ = 0;
            // Writing the size into the configuration makes it last. A 1280x720 session resized to
            // 1920x1080 connects with 1920x1080 now, and so does a later automatic reconnection.
            s_.config_.desktop_width = resize->width;
            s_.config_.desktop_height = resize->height;
            continue;
        }
        // The other two alternatives have returned or continued above, so this get cannot throw.
        auto& failed = std::get<LoopFailed>(exit);
        if (failed.recoverable && reconnect_again()) continue;
        if (!send_session_event(output::Terminated{failed.error})) post_stopped_termination();
        return;
    }
}

// Events from the gate go through send_session_event(), so a stop also cuts off a report that is
// waiting for room in the output queue.
bool SessionRun::reconnect_again() {
    return decide_reconnect(
        s_.auto_reconnect_max_attempts_, arc_cookie_.has_value(), reconnect_attempts_,
        [this](DriverOutputEvent e) { return send_session_event(std::move(e)); }, *s_.control_.stop,
        s_.reconnect_waits_);
}

// Needs both a nonzero attempt count and a stored cookie. On the first connection the count is 0
// and nothing is offered; on attempt 1 after a drop, a cookie received earlier goes into the
// settings. cookie_offered_ tells run() whether the cookie has been used up.
void SessionRun::offer_cookie(rdpSettings* st) {
    cookie_offered_ = reconnect_attempts_ != 0 && arc_cookie_.has_value();
    if (!cookie_offered_) return;
    // FreeRDP derives the client's cookie from the server's and the connection's client random.
    ARC_SC_PRIVATE_PACKET* cookie = st->ServerAutoReconnectCookie;
    // Without a packet to fill nothing is offered, so the flag is taken back and run() keeps the
    // cookie.
    if (!cookie) {
        cookie_offered_ = false;
        return;
    }
    // The packet's full length in bytes: three 4-byte fields and 16 random bytes, 12 + 16 = 28.
    cookie->cbLen = 28;
    cookie->version = 1;
    cookie->logonId = arc_cookie_->logon_id;
    std::memcpy(cookie->arcRandomBits, arc_cookie_->random.data(), arc_cookie_->random.size());
    // Switched on after the packet is filled, so FreeRDP does not find the feature enabled with an
    // empty cookie.
    freerdp_settings_set_bool(st, FreeRDP_AutoReconnectionEnabled, TRUE);
}

// Fills the settings of a fresh instance, so nothing carries over from the last pass except
// through the configuration, sound_ and the cookie. It must run after plan_sound() and before
// freerdp_connect().
void SessionRun::apply_settings(rdpSettings* st) {
    const auto& c = s_.config_;
    freerdp_settings_set_string(st, FreeRDP_ServerHostname, c.destination.host.c_str());
    freerdp_settings_set_uint32(st, FreeRDP_ServerPort, c.destination.port.value_or(kDefaultRdpPort));
    freerdp_settings_set_string(st, FreeRDP_Username, c.username.c_str());
    freerdp_settings_set_string(st, FreeRDP_Password, c.password.c_str());
    if (c.domain) freerdp_settings_set_string(st, FreeRDP_Domain, c.domain->c_str());
    freerdp_settings_set_string(st, FreeRDP_ClientHostname, c.client_name.c_str());
    freerdp_settings_set_uint32(st, FreeRDP_ClientBuild, c.client_build);
    freerdp_settings_set_string(st, FreeRDP_ClientDir, c.client_dir.c_str());
    freerdp_settings_set_uint32(st, FreeRDP_OsMajorType, c.platform);
    freerdp_settings_set_uint32(st, FreeRDP_DesktopWidth, c.desktop_width);
    freerdp_settings_set_uint32(st, FreeRDP_DesktopHeight, c.desktop_height);
    freerdp_settings_set_uint32(st, FreeRDP_ColorDepth, c.color_depth);
    freerdp_settings_set_uint32(st, FreeRDP_KeyboardLayout, c.keyboard_layout);
    freerdp_settings_set_uint32(st, FreeRDP_PerformanceFlags, c.performance_flags);
    freerdp_settings_set_bool(st, FreeRDP_TlsSecurity, c.enable_tls);
    freerdp_settings_set_bool(st, FreeRDP_NlaSecurity, c.enable_credssp);
    freerdp_settings_set_bool(st, FreeRDP_RdpSecurity, c.enable_standard_rdp_security);
    freerdp_settings_set_bool(st, FreeRDP_SaltedChecksum, FALSE);
    freerdp_settings_set_bool(st, FreeRDP_NegotiateSecurityLayer, TRUE);
    freerdp_settings_set_bool(st, FreeRDP_AutoLogonEnabled, c.autologon);
    // Keeps the session on its one main connection, with no UDP transports beside it.
    freerdp_settings_set_bool(st, FreeRDP_SupportMultitransport, FALSE);
    // Makes FreeRDP draw into a buffer in memory, the one desktop_image() hands out.
    freerdp_settings_set_bool(st, FreeRDP_SoftwareGdi, TRUE);
    freerdp_settings_set_bool(st, FreeRDP_FastPathInput, TRUE);
    // Certificates are ours to check: FreeRDP's known-hosts file is never consulted.
    freerdp_settings_set_bool(st, FreeRDP_ExternalCertificateManagement, TRUE);
    freerdp_settings_set_bool(st, FreeRDP_IgnoreCertificate, c.dangerous_certificate_policy);
    freerdp_settings_set_bool(st, FreeRDP_AutoAcceptCertificate, FALSE);
    // Codecs: bitmaps (planar, interleaved) unless others are named; no graphics pipeline yet.
    auto named = [&](std::string_view codec) {
        return std::find(c.codecs.begin(), c.codecs.end(), codec) != c.codecs.end();
    };
    freerdp_settings_set_bool(st, FreeRDP_RemoteFxCodec, named("remotefx"));
    freerdp_settings_set_bool(st, FreeRDP_NSCodec, named("nscodec"));
    // The graphics pipeline is a dynamic channel: asking for it loads FreeRDP's channel addins.
    freerdp_settings_set_bool(st, FreeRDP_SupportGraphicsPipeline, c.support_dyn_vc_gfx_protocol);
    freerdp_settings_set_bool(st, FreeRDP_RemoteApplicationMode, c.remote_application_mode);
    // In RemoteApp mode shell and folder are left unset; what to run goes to channels_.start()
    // once the connection is up.
    if (!c.remote_application_mode) {
        if (!c.alternate_shell.empty())
            freerdp_settings_set_string(st, FreeRDP_AlternateShell, c.alternate_shell.c_str());
        if (!c.work_dir.empty())
            freerdp_settings_set_string(st, FreeRDP_ShellWorkingDirectory, c.work_dir.c_str());
    }
    freerdp_settings_set_bool(st, FreeRDP_AudioPlayback, sound_.audio_playback);
    freerdp_settings_set_bool(st, FreeRDP_RemoteConsoleAudio, sound_.remote_console_audio);
    // Off even when clipboard or folder sharing is wanted, because pre_connect() loads those
    // channels itself.
    freerdp_settings_set_bool(st, FreeRDP_RedirectClipboard, FALSE);
    freerdp_settings_set_bool(st, FreeRDP_DeviceRedirection, FALSE);
    offer_cookie(st);
}

// Makes one connection attempt and blocks until it is decided. FreeRDP runs pre_connect(), the
// certificate check and post_connect() on this thread inside freerdp_connect(), while a second
// thread watches for a stop or the time limit. On a failure instance_ may still be set, and the
// caller releases it.
SessionRun::ConnectOutcome SessionRun::connect(SessionError& error) {
    // An outcome other than not_gateway ends the pass here, before an instance exists, so the
    // release_instance() that follows has nothing to do.
    if (auto gw = gateway::connect_through_gateway(s_.config_, *s_.control_.stop, error);
        gw != gateway::GatewayOutcome::not_gateway)
        return gw == gateway::GatewayOutcome::failed ? ConnectOutcome::Failed : ConnectOutcome::Stopped;
    make_stream_methods_once();
    instance_ = freerdp_new();
    if (!instance_) {
        error = SessionError{"connect", "out of memory", 0};
        return ConnectOutcome::Failed;
    }
    // Has to be set before freerdp_context_new(), which allocates the context by this size. With
    // the default size the run pointer would lie past the end.
    instance_->ContextSize = sizeof(QuorvContext);
    // FreeRDP takes plain C function pointers, so these lambdas capture nothing and find the run
    // through the context.
    instance_->PreConnect = [](freerdp* i) { return run_of(i).pre_connect(); };
    instance_->PostConnect = [](freerdp* i) { return run_of(i).post_connect(); };
    instance_->PostDisconnect = [](freerdp* i) { run_of(i).post_disconnect(); };
    instance_->ReceiveChannelData = [](freerdp* i, UINT16 channel, const BYTE* data, size_t size,
                                       UINT32 flags, size_t total) {
        return run_of(i).receive_channel_data(channel, data, size, flags, total);
    };
    instance_->VerifyX509Certificate = [](freerdp* i, const BYTE* data, size_t length, const char* hostname,
                                          UINT16, DWORD) {
        return run_of(i).verify_certificate(data, length, hostname);
    };
    // Freed and cleared right here: release_instance() would otherwise disconnect an instance that
    // has no context.
    if (!freerdp_context_new(instance_)) {
        freerdp_free(instance_);
        instance_ = nullptr;
        error = SessionError{"connect", "could not create the connection context", 0};
        return ConnectOutcome::Failed;
    }
    reinterpret_cast<QuorvContext*>(instance_->context)->run = this;
    device_notices_ = {};
    audio_input_ = s_.config_.audio_input ? std::make_shared<AudioInputLink>(s_.control_.input) : nullptr;
    // Comes before apply_settings(), which copies the audio flags from sound_, and before
    // pre_connect(), which loads the channel it names.
    plan_sound();
    apply_settings(instance_->settings);
    channels_.begin_connection(s_.config_);

    {
        // All watch state is reset before the thread starts. The clock begins only now, so the
        // time plan_sound() spent looking for a backend does not count against the connect limit.
        std::lock_guard lock(watch_mutex_);
        clock_.emplace(std::chrono::steady_clock::now(), s_.config_.connect_time_limit);
        connect_done_ = false;
        timed_out_ = false;
        transport_in_use_ = false;
    }
    certificate_refused_ = false;
    nla_selected_ = false;
    post_connected_ = false;
    // Takes the instance pointer by value; it stays valid because connect() joins the thread
    // before anyone can release the instance.
    std::thread watch([this, instance = instance_] {
        std::unique_lock lock(watch_mutex_);
        for (;;) {
            // Tested first, so a stop or a limit that passes after freerdp_connect() has returned
            // no longer touches the connection from this thread.
            if (connect_done_) return;
            if (s_.control_.stop->raised()) break;
            const auto now = std::chrono::steady_clock::now();
            if (clock_->expired(now)) {
                timed_out_ = true;
                break;
            }
            // Without a deadline there is nothing to time for now, so the watch sleeps until it is
            // notified. That is the case while a certificate question has the clock paused.
            if (auto deadline = clock_->deadline()) {
                watch_cv_.wait_until(lock, *deadline);
            } else {
                watch_cv_.wait(lock);
            }
        }
        // The mutex is still held here and through the socket shutdown below. verify_certificate()
        // needs it to set transport_in_use_, so the certificate check cannot begin in between.
        freerdp_abort_connect(instance);
        // FreeRDP 2 looks at its abort event only between steps; a read that waits for the server
        // keeps polling. Shutting the connection's socket down ends that read at once. Not while
        // FreeRDP is in our certificate check or ending the connection after it: it then takes
        // its transport apart on the session thread, and walking it here would touch freed streams.
        if (!transport_in_use_) shut_down_sockets(instance->context);
    });
    const BOOL ok = freerdp_connect(instance_);
    {
        std::lock_guard lock(watch_mutex_);
        connect_done_ = true;
        watch_cv_.notify_all();
    }
    // After this the watch's results can be read without the lock, and the instance has a single
    // user again.
    watch.join();

    // A stop wins over a time-out, an error and even a connection that succeeded meanwhile.
    if (stopped()) return ConnectOutcome::Stopped;
    // A limit that passed as the connection completed has already shut its socket down.
    if (timed_out_) {
        error = SessionError{"connect", "the server did not complete the connection in time", 0};
        return ConnectOutcome::Failed;
    }
    if (ok) return ConnectOutcome::Connected;
    // Reads the error from the context, so it has to happen while the instance still exists.
    error = last_error(certificate_refused_ ? "TLS upgrade" : "connect");
    // FreeRDP says only that the negotiation failed; a server that offers nothing but standard RDP
    // security, which sessions never allow, is told in a sentence the user can act on.
    if (error.code == FREERDP_ERROR_SECURITY_NEGO_CONNECT_FAILED &&
        !s_.config_.enable_standard_rdp_security &&
        probe_offered_security(s_.config_.destination, kSecurityProbeLimit, *s_.control_.stop) ==
            OfferedSecurity::StandardRdpOnly)
        error =
            SessionError{"negotiation", standard_rdp_security_refusal(s_.config_.destination), error.code};
    return ConnectOutcome::Failed;
}

// Runs for each connection pass, since the backend is looked for again every time. The search is
// given the stop check, so it need not run on after the session was stopped.
void SessionRun::plan_sound() {
    const SoundPlace place = sound_place(s_.config_);
    sound_ = plan_sound_channel(place, s_.config_.drive_redirection && s_.drive_share_.has_value(),
                                [this] { return find_playback_backend([this] { return stopped(); }); });
    QLOG_INFO(kRdpLog, "RDP {}: audio playback decision: audio_playback={} sound={}", s_.log_id_,
              sound_.audio_playback, s_.config_.audio_playback);
    // A stop during the check ends the connection right away: nothing to say then.
    if (!sound_.not_played.empty() && !sound_not_played_said_ && !stopped()) {
        // Once this is set the notice is not composed again, so it has to survive a failed pass:
        // it waits in sound_notice_ until run() sends the next Connected.
        sound_not_played_said_ = true;
        QLOG_WARN(kRdpLog, "RDP {}: sound is not played: {}", s_.log_id_, sound_.not_played);
        // The page hears it with the connection.
        sound_notice_ = "Sound is not played: " + sound_.not_played;
    }
}

// Builds the error from the most certain source down: a refused certificate first, then the
// connection's state, then FreeRDP's code, then the caller's context. Without a live context the
// code is 0.
SessionError SessionRun::last_error(std::string_view fallback_context) const {
    const UINT32 code = instance_ && instance_->context ? freerdp_get_last_error(instance_->context) : 0;
    SessionError e;
    e.code = code;
    std::string_view context = error_context(code, fallback_context);
    if (certificate_refused_) {
        context = "TLS upgrade";
    } else if (instance_ && instance_->context) {
        // The flag passed in the middle is true when the server chose CredSSP, its certificate was
        // accepted and post_connect() has not finished. A wrong password typically fails in that
        // stretch.
        context =
            state_context(freerdp_get_state(instance_->context), nla_selected_ && !post_connected_, context);
    }
    e.context = std::string(context);
    // Chosen after the context is settled, because the same code is worded differently for a
    // failed CredSSP logon.
    e.description = context == "CredSSP" ? credssp_error_description(code) : error_description(code);
    return e;
}

// May be called after any outcome, with or without an instance. The order matters: disconnecting
// runs post_disconnect() and the channel handlers, which need a live context; then the clipboard
// and display objects let go of their channels, and only then is the context freed.
void SessionRun::release_instance() {
    if (!instance_) return;
    freerdp_disconnect(instance_);
    clipboard_.drop_channel();
    display_.reset();
    freerdp_context_free(instance_);
    freerdp_free(instance_);
    instance_ = nullptr;
}

// Called by FreeRDP before it contacts the server. Handlers are subscribed before channels are
// loaded so that no channel event is missed, and returning FALSE makes the connect fail.
BOOL SessionRun::pre_connect() {
    rdpContext* context = instance_->context;
    context->update->SaveSessionInfo = [](rdpContext* c, UINT32 type, void* data) {
        return run_of(c).session_notice(type, data);
    };
    // FreeRDP passes the context as the first argument of its events, which lets handlers without
    // captures find the run.
    PubSub_SubscribeActivated(context->pubSub, [](void* c, ActivatedEventArgs* e) {
        run_of(static_cast<rdpContext*>(c)).activated(e->firstActivation == TRUE);
    });
    // A channel event goes to all subscribers: the clipboard, channels_, Display Control and, when
    // enabled, graphics. Each gets the channel's name, by which it can tell its own.
    PubSub_SubscribeChannelConnected(context->pubSub, [](void* c, ChannelConnectedEventArgs* e) {
        run_of(static_cast<rdpContext*>(c)).clipboard().channel_connected(e->name, e->pInterface);
    });
    PubSub_SubscribeChannelDisconnected(context->pubSub, [](void* c, ChannelDisconnectedEventArgs* e) {
        run_of(static_cast<rdpContext*>(c)).clipboard().channel_disconnected(e->name, e->pInterface);
    });
    PubSub_SubscribeChannelConnected(context->pubSub, [](void* c, ChannelConnectedEventArgs* e) {
        run_of(static_cast<rdpContext*>(c)).channels().channel_connected(e->name, e->pInterface);
    });
    PubSub_SubscribeChannelDisconnected(context->pubSub, [](void* c, ChannelDisconnectedEventArgs* e) {
        run_of(static_cast<rdpContext*>(c)).channels().channel_disconnected(e->name, e->pInterface);
    });
    // FreeRDP finds its channel addins, and our folder drive, through a process-wide provider.
    register_addin_provider();
    // The dynamic channel carrier first (it reads its channel list when it connects), then RemoteApp.
    freerdp_settings_set_bool(instance_->settings, FreeRDP_SupportDynamicChannels, TRUE);
    // Asked for with ENTRYEX, the entry is the extended one (FreeRDP returns it under the plain type).
    auto entry = reinterpret_cast<PVIRTUALCHANNELENTRYEX>(
        reinterpret_cast<void (*)()>(freerdp_channels_load_static_addin_entry(
            "drdynvc", nullptr, nullptr, FREERDP_ADDIN_CHANNEL_STATIC | FREERDP_ADDIN_CHANNEL_ENTRYEX)));
    // Display Control, echo, microphone and graphics all ride on this carrier, so the connection
    // does not go on without it.
    if (!entry || freerdp_channels_client_load_ex(context->channels, instance_->settings, entry,
                                                  instance_->settings) != 0)
        return FALSE;
    if (!channels_.load(context, instance_->settings)) return FALSE;
    // The audio output channel before the device channel, which never goes without one.
    if (!sound_.backend.empty()) {
        // A backend can be set while playback is off, as the plan also weighs the device channel's
        // need for one. The channel is loaded in both cases, but the log line is for playback.
        if (sound_.audio_playback)
            QLOG_INFO(kRdpLog, "RDP {}: attaching RDPSND playback channel ({})", s_.log_id_, sound_.backend);
        if (!load_sound_channel(context->channels, instance_->settings, sound_.backend)) return FALSE;
    }
    // The folder is added to the settings before the device channel is loaded, and the && skips
    // the load when adding it fails.
    if (s_.config_.drive_redirection && s_.drive_share_ &&
        !(add_drive_share(instance_->settings, *s_.drive_share_) &&
          load_device_channel(context->channels, instance_->settings)))
        return FALSE;
    if (!clipboard_.load(context, instance_->settings)) return FALSE;
    return load_dynamic_channels(context) ? TRUE : FALSE;
}

// Display Control, the echo channel (FreeRDP's client answers each of the server's echo requests
// with its bytes) and, when asked for, the graphics pipeline join the dynamic channel carrier loaded
// first; the other dynamic addins are not used here.
bool SessionRun::load_dynamic_channels(rdpContext* context) {
    PubSub_SubscribeChannelConnected(context->pubSub, [](void* c, ChannelConnectedEventArgs* e) {
        run_of(static_cast<rdpContext*>(c)).display_control().channel_connected(e->name, e->pInterface);
    });
    PubSub_SubscribeChannelDisconnected(context->pubSub, [](void* c, ChannelDisconnectedEventArgs* e) {
        run_of(static_cast<rdpContext*>(c)).display_control().channel_disconnected(e->name, e->pInterface);
    });
    if (!DisplayControl::request_channel(instance_->settings)) return false;
    // A writable array, because FreeRDP's function takes char** and a string literal cannot be
    // passed that way.
    char echo_name[] = "echo";
    char* echo[] = {echo_name};
    if (freerdp_client_add_dynamic_channel(instance_->settings, 1, echo) != TRUE) return false;
    // The same condition under which connect() made the AudioInputLink, so the channel is asked
    // for only when there is a link to serve it.
    if (s_.config_.audio_input) {
        freerdp_settings_set_bool(instance_->settings, FreeRDP_AudioCapture, TRUE);
        char audin_name[] = "audin";
        char* audin[] = {audin_name};
        if (freerdp_client_add_dynamic_channel(instance_->settings, 1, audin) != TRUE) return false;
    }
    if (!s_.config_.support_dyn_vc_gfx_protocol) return true;
    PubSub_SubscribeChannelConnected(context->pubSub, [](void* c, ChannelConnectedEventArgs* e) {
        // gdi is read when the event arrives and not at subscription: during pre_connect() it does
        // not exist yet, and post_connect() creates it.
        auto* ctx = static_cast<rdpContext*>(c);
        if (std::strcmp(e->name, RDPGFX_DVC_CHANNEL_NAME) == 0)
            gdi_graphics_pipeline_init(ctx->gdi, static_cast<RdpgfxClientContext*>(e->pInterface));
    });
    PubSub_SubscribeChannelDisconnected(context->pubSub, [](void* c, ChannelDisconnectedEventArgs* e) {
        auto* ctx = static_cast<rdpContext*>(c);
        if (std::strcmp(e->name, RDPGFX_DVC_CHANNEL_NAME) == 0)
            gdi_graphics_pipeline_uninit(ctx->gdi, static_cast<RdpgfxClientContext*>(e->pInterface));
    });
    char gfx_name[] = "rdpgfx";
    char* gfx[] = {gfx_name};
    return freerdp_client_add_dynamic_channel(instance_->settings, 1, gfx) == TRUE;
}

// Called by FreeRDP once the connection stands. gdi_init() comes first because the handlers set
// after it work on the desktop buffer it creates, with 4 bytes per pixel; FALSE makes the connect
// fail.
BOOL SessionRun::post_connect() {
    if (!gdi_init(instance_, PIXEL_FORMAT_BGRX32)) return FALSE;
    rdpUpdate* update = instance_->context->update;
    update->EndPaint = [](rdpContext* c) { return run_of(c).end_paint(); };
    update->DesktopResize = [](rdpContext* c) { return run_of(c).desktop_resize(); };
    // The server's bell: nothing to play, and FreeRDP would end the session on a missing handler.
    update->PlaySound = [](rdpContext*, const PLAY_SOUND_UPDATE*) { return TRUE; };
    rdpPointer pointer{};
    // Tells FreeRDP how much to allocate for each cursor. This prototype is a local, so
    // registering it copies it and it may go at the end of the function.
    pointer.size = sizeof(QuorvPointer);
    pointer.New = [](rdpContext* c, rdpPointer* p) { return run_of(c).pointer_new(p); };
    pointer.Free = [](rdpContext* c, rdpPointer* p) { run_of(c).pointer_free(p); };
    pointer.Set = [](rdpContext* c, const rdpPointer* p) { return run_of(c).pointer_set(p); };
    pointer.SetNull = [](rdpContext* c) { return run_of(c).pointer_set_null(); };
    pointer.SetDefault = [](rdpContext* c) { return run_of(c).pointer_set_default(); };
    pointer.SetPosition = [](rdpContext* c, UINT32 x, UINT32 y) {
        return run_of(c).pointer_set_position(x, y);
    };
    graphics_register_pointer(instance_->context->graphics, &pointer);
    post_connected_ = true;
    return TRUE;
}

// Runs from the disconnect, while the context still lives. The desktop buffer goes with it, so a
// view from desktop_image() must not be used after this point.
void SessionRun::post_disconnect() {
    gdi_free(instance_);
}

// CHANNEL_FLAG_ONLY is the first and last flags together, value 3, so all its bits are compared.
// The first chunk of a 4000-byte message has flags 1 and size 1600 against total 4000, and
// bypasses the ordering.
BOOL SessionRun::receive_channel_data(UINT16 channel, const BYTE* data, size_t size, UINT32 flags,
                                      size_t total) {
    // Whole messages of the device channel go through the notice order; chunks of longer ones, and
    // every other channel, go straight to FreeRDP.
    if ((flags & CHANNEL_FLAG_ONLY) != CHANNEL_FLAG_ONLY || total != size ||
        channel != freerdp_channels_get_id_by_name(instance_, "rdpdr"))
        return freerdp_channels_data(instance_, channel, data, size, flags, total);
    // Size is passed as the total too: what the ordering forwards are whole messages, so the flags
    // of an unsplit message still fit them.
    const bool ok = device_notices_.receive({data, size}, [&](std::span<const std::uint8_t> m) {
        return freerdp_channels_data(instance_, channel, m.data(), m.size(), flags, m.size()) == TRUE;
    });
    return ok ? TRUE : FALSE;
}

// Returns 1 to accept and 0 to refuse. transport_in_use_ is set for the whole check and cleared
// only on acceptance, as after a refusal FreeRDP goes straight on to end the connection.
int SessionRun::verify_certificate(const BYTE* data, size_t length, const char* hostname) {
    {
        std::lock_guard lock(watch_mutex_);
        transport_in_use_ = true;
    }
    // A stop while the certificate was checked refuses it: FreeRDP then ends the connection itself.
    const int accepted = stopped() ? 0 : check_certificate(data, length, hostname);
    if (accepted == 1) {
        std::lock_guard lock(watch_mutex_);
        // Looks at the stop signal again under the lock. The watch may have seen the stop during
        // the check and left the socket open; accepting now could leave a read that nothing ends,
        // so the certificate is refused instead.
        if (s_.control_.stop->raised()) return 0;
        transport_in_use_ = false;
    }
    // Tested as a bit in the protocol the server selected: 2 & 2 is nonzero and means CredSSP,
    // while plain TLS gives 1 & 2 = 0.
    constexpr UINT32 kProtocolHybrid = 0x00000002;
    nla_selected_ =
        accepted == 1 &&
        (freerdp_settings_get_uint32(instance_->settings, FreeRDP_SelectedProtocol) & kProtocolHybrid) != 0;
    return accepted;
}

// Strict checking comes first, and the verifier is asked only about a certificate that failed it.
// One that cannot be read is refused without asking.
int SessionRun::check_certificate(const BYTE* data, size_t length, const char* hostname) {
    auto der = certificate_der_from_pem(std::string_view(reinterpret_cast<const char*>(data), length));
    if (!der) {
        certificate_refused_ = true;
        return 0;
    }
    // Falls back to the configured destination when FreeRDP names no host.
    const std::string host = hostname ? hostname : s_.config_.destination.host;
    const std::string problem = strict_certificate_problem({*der}, host);
    if (problem.empty()) return 1;
    // Both the holder and the callable inside it must be present. With nobody to ask, a
    // certificate with a problem is refused.
    if (!s_.config_.certificate_verifier || !*s_.config_.certificate_verifier) {
        certificate_refused_ = true;
        return 0;
    }
    {
        // The lock covers the pause alone and not the question, so the watch can still react to a
        // stop. It needs no notification: waking at the old deadline, it finds the clock not
        // expired and waits again.
        std::lock_guard lock(watch_mutex_);
        clock_->pause(std::chrono::steady_clock::now());
    }
    const bool trusted = (*s_.config_.certificate_verifier)(*der, problem, *s_.control_.stop);
    {
        std::lock_guard lock(watch_mutex_);
        // The time spent on the question is not counted. With a limit of 15 s, a question asked
        // after 3 s and answered a minute later leaves 12 s. The notification makes the watch take
        // up the new deadline.
        clock_->resume(std::chrono::steady_clock::now());
        watch_cv_.notify_all();
    }
    certificate_refused_ = !trusted;
    return trusted ? 1 : 0;
}

// Records what was drawn but sends nothing; finish_batch() in the active loop reads the pixels
// later, so several paints can go out as one batch. A paint without a surface or without changes
// is no error and returns TRUE.
BOOL SessionRun::end_paint() {
    rdpGdi* gdi = instance_->context->gdi;
    if (!gdi || !gdi->primary || !gdi->primary->hdc || !gdi->primary->hdc->hwnd) return TRUE;
    HGDI_WND hwnd = gdi->primary->hdc->hwnd;
    if (hwnd->invalid->null) return TRUE;
    // The paint's rectangles, then the paint itself as one update covering their union.
    const auto width = static_cast<std::uint32_t>(gdi->width);
    const auto height = static_cast<std::uint32_t>(gdi->height);
    for (INT32 i = 0; i < hwnd->ninvalid; ++i) {
        const GDI_RGN& r = hwnd->cinvalid[i];
        if (auto rect = clip_to_desktop(r.x, r.y, r.w, r.h, width, height)) desktop_.add_dirty(*rect);
    }
    const GDI_RGN& all = *hwnd->invalid;
    if (auto own = clip_to_desktop(all.x, all.y, all.w, all.h, width, height)) desktop_.add_update(*own);
    // Empties FreeRDP's list of changes; otherwise the next paint would report these rectangles
    // again.
    hwnd->invalid->null = TRUE;
    hwnd->ninvalid = 0;
    return TRUE;
}

void SessionRun::activated(bool first_activation) {
    // The first activation needs nothing here, since active_loop() begins by marking the whole
    // desktop itself.
    if (first_activation) return;
    // A completed reactivation: the server applied what was asked, and the whole desktop goes out
    // again at whatever size it has now.
    resize_.confirm();
    desktop_.reactivated();
    desktop_changed_whole();
}

void SessionRun::desktop_changed_whole() {
    const rdpGdi* gdi = instance_->context->gdi;
    // Also guards the subtraction below: a width of 0 would become -1 and turn into 65535 as a
    // 16-bit edge.
    if (!gdi || gdi->width <= 0 || gdi->height <= 0) return;
    // The right and bottom edges are inclusive: a 1920x1080 desktop gives 0, 0, 1919, 1079.
    desktop_.add_update(DesktopRect{0, 0, static_cast<std::uint16_t>(gdi->width - 1),
                                    static_cast<std::uint16_t>(gdi->height - 1)});
}

// FreeRDP has stored the new size in the settings before it calls this. The buffer is resized
// first, so that everything told about the change afterwards finds it at the new size.
BOOL SessionRun::desktop_resize() {
    rdpSettings* st = instance_->settings;
    if (!gdi_resize(instance_->context->gdi, freerdp_settings_get_uint32(st, FreeRDP_DesktopWidth),
                    freerdp_settings_get_uint32(st, FreeRDP_DesktopHeight)))
        return FALSE;
    channels_.desktop_resized(
        static_cast<std::uint16_t>(freerdp_settings_get_uint32(st, FreeRDP_DesktopWidth)),
        static_cast<std::uint16_t>(freerdp_settings_get_uint32(st, FreeRDP_DesktopHeight)));
    // A reactivation with a new size: the server applied the layout that was sent.
    resize_.confirm();
    desktop_changed_whole();
    return TRUE;
}

// Returns TRUE for every notice, known or not, so none of them ends the session. A LoggedIn cut
// off by a stop is dropped here, and the loop sees the stop itself.
BOOL SessionRun::session_notice(UINT32 type, void* data) {
    switch (classify_session_notice(type)) {
        case SessionNotice::LoggedIn:
            (void)send_session_event(output::LoggedIn{});
            break;
        case SessionNotice::ExtendedInfo:
            // A later cookie replaces the earlier one, so a reconnection offers the latest. It is
            // copied because the notice data belongs to FreeRDP.
            if (const auto* info = static_cast<const logon_info_ex*>(data); info && info->haveCookie) {
                ArcCookie cookie;
                cookie.logon_id = info->LogonId;
                std::memcpy(cookie.random.data(), info->ArcRandomBits, cookie.random.size());
                arc_cookie_ = cookie;
                QLOG_DEBUG(kRdpLog, "RDP {}: received a Server Auto-Reconnect Cookie", s_.log_id_);
            }
            break;
        case SessionNotice::Unknown:
            break;
    }
    return TRUE;
}

// Converts the server's cursor masks to RGBA once, when the cursor is created, so that showing it
// again needs no decoding. A 32x32 cursor takes 32 * 32 * 4 = 4096 bytes, in rows of 128.
BOOL SessionRun::pointer_new(rdpPointer* pointer) {
    auto* p = reinterpret_cast<QuorvPointer*>(pointer);
    auto image = std::make_unique<PointerImage>();
    image->width = static_cast<std::uint16_t>(pointer->width);
    image->height = static_cast<std::uint16_t>(pointer->height);
    image->hotspot_x = static_cast<std::uint16_t>(pointer->xPos);
    image->hotspot_y = static_cast<std::uint16_t>(pointer->yPos);
    image->rgba.resize(static_cast<std::size_t>(pointer->width) * pointer->height * 4);
    // A cursor without pixels skips the conversion and is kept as an empty image.
    if (!image->rgba.empty() &&
        !freerdp_image_copy_from_pointer_data(
            image->rgba.data(), PIXEL_FORMAT_RGBA32, pointer->width * 4, 0, 0, pointer->width,
            pointer->height, pointer->xorMaskData, pointer->lengthXorMask, pointer->andMaskData,
            pointer->lengthAndMask, pointer->xorBpp, &instance_->context->gdi->palette))
        return FALSE;
    // Ownership passes to FreeRDP's pointer object only after the conversion worked; on the
    // failure path the unique_ptr frees the image.
    p->image = image.release();
    return TRUE;
}

void SessionRun::pointer_free(rdpPointer* pointer) {
    auto* p = reinterpret_cast<QuorvPointer*>(pointer);
    delete p->image;  // NOLINT(cppcoreguidelines-owning-memory): owned by FreeRDP's pointer object
    p->image = nullptr;
}

// Sends a copy of the image, because FreeRDP may free the cursor while the receiver still uses it.
// The result of try_send() is ignored: a cursor change that finds no room is no reason to end the
// session.
BOOL SessionRun::pointer_set(const rdpPointer* pointer) {
    const auto* p = reinterpret_cast<const QuorvPointer*>(pointer);
    if (!p->image) return TRUE;
    (void)s_.output_.try_send(output::PointerBitmap{std::make_shared<const PointerImage>(*p->image)});
    return TRUE;
}

BOOL SessionRun::pointer_set_null() {
    (void)s_.output_.try_send(output::PointerHidden{});
    return TRUE;
}

BOOL SessionRun::pointer_set_default() {
    (void)s_.output_.try_send(output::PointerDefault{});
    return TRUE;
}

BOOL SessionRun::pointer_set_position(UINT32 x, UINT32 y) {
    (void)s_.output_.try_send(
        output::PointerPosition{static_cast<std::uint16_t>(x), static_cast<std::uint16_t>(y)});
    return TRUE;
}

// A view into FreeRDP's buffer and not a copy. It is taken anew for each batch because
// desktop_resize() may move the buffer. Rows are stride bytes apart, which need not equal width
// times 4. Without a buffer the view is empty.
DesktopImageView SessionRun::desktop_image() const {
    const rdpGdi* gdi = instance_->context->gdi;
    if (!gdi || !gdi->primary_buffer) return {};
    return DesktopImageView{static_cast<std::uint16_t>(gdi->width), static_cast<std::uint16_t>(gdi->height),
                            gdi->primary_buffer, static_cast<std::size_t>(gdi->stride)};
}

// Takes queued events until none are left, offering each to channels_, then to sends_, then
// handling it here. An empty result means the loop goes on.
std::optional<ActiveLoopExit> SessionRun::drain_input() {
    rdpInput* input = instance_->context->input;
    while (auto event = s_.control_.input->take()) {
        bool handled = false;
        if (auto end = channels_.handle_input(*event, handled)) return loop_exit(*end);
        if (handled) continue;
        if (auto failed = sends_.handle(*event, handled)) return LoopFailed{*failed, false};
        if (handled) continue;
        if (auto* resize = std::get_if<input::Resize>(&*event)) {
            const DisplaySize size = adjust_display_size(resize->width, resize->height);
            QLOG_DEBUG(kRdpLog, "RDP {}: resize to {}x{}", s_.log_id_, size.width, size.height);
            const rdpGdi* gdi = instance_->context->gdi;
            // Without a desktop the current size counts as 0x0.
            const DisplaySize current{static_cast<std::uint16_t>(gdi ? gdi->width : 0),
                                      static_cast<std::uint16_t>(gdi ? gdi->height : 0)};
            // The queue decides whether the layout is sent now, kept for later or replaced by a
            // reconnect; handle_resize_step() carries that out.
            const ResizeStep step =
                resize_.on_request({size.width, size.height, resize->scale_factor}, current, display_.state(),
                                   std::chrono::steady_clock::now());
            if (auto exit = handle_resize_step(step, "write response")) return exit;
            continue;
        }
        // What nobody claimed and is not a resize must be a FastPath batch, as std::get throws on
        // anything else. A new kind of event therefore needs its handling above this line.
        for (const FastPathEvent& fp : std::get<input::FastPath>(*event).events) {
            const bool ok = input_sender_.send(input, instance_->settings, fp);
            // Counts as recoverable, so run() may reconnect. The rest of the batch is dropped.
            if (!ok) return LoopFailed{last_error("write input"), true};
        }
    }
    return std::nullopt;
}

// Turns a decision of the resize queue into action, both for a new request and for one that had
// been waiting. Steps other than a reconnect or a send need nothing and return an empty result;
// write_context names the caller's stage in the error.
std::optional<ActiveLoopExit> SessionRun::handle_resize_step(const ResizeStep& step,
                                                             std::string_view write_context) {
    if (const auto* again = std::get_if<ResizeReconnect>(&step)) {
        QLOG_DEBUG(kRdpLog, "RDP {}: reconnecting with the new size", s_.log_id_);
        return ReconnectWithSize{again->width, again->height, again->cause};
    }
    if (const auto* send = std::get_if<resize_step::Send>(&step)) {
        if (!display_.send_layout(send->request))
            return LoopFailed{
                SessionError{std::string(write_context), "the Display Control layout was not sent", 0}, true};
    }
    return std::nullopt;
}

// Serves one live connection until something ends it. Each turn sends what was drawn, waits, then
// handles queued input, the clipboard, FreeRDP's traffic, the other channels and a pending resize,
// in that order.
ActiveLoopExit SessionRun::active_loop() {
    // Ask for the whole desktop once: a server that sends only changes would leave it blank.
    rdpSettings* st = instance_->settings;
    RECTANGLE_16 whole{0, 0, static_cast<UINT16>(freerdp_settings_get_uint32(st, FreeRDP_DesktopWidth)),
                       static_cast<UINT16>(freerdp_settings_get_uint32(st, FreeRDP_DesktopHeight))};
    if (freerdp_settings_get_bool(st, FreeRDP_RefreshRect) && instance_->context->update->RefreshRect)
        (void)instance_->context->update->RefreshRect(instance_->context, 1, &whole);
    // Both start over, as requests and rectangles of an earlier connection do not apply to this
    // one. What was painted during the connect is covered by the whole-desktop update that
    // follows.
    resize_ = ResizeQueue{};
    desktop_ = DesktopOutput{s_.region_updates_};
    desktop_changed_whole();  // the first image goes out at once, even before the server paints
    // The desktop never waits for room in the output queue: the input drained in this loop would
    // wait with it. Regions without room are made good by a whole desktop (DesktopOutput).
    const DesktopOutput::Sink send_desktop = [this](DriverOutputEvent event) {
        return s_.output_.offer(std::move(event));
    };
    const DesktopOutput::Storage spare_pixels = [this] { return s_.output_.take_spare_pixels(); };
    if (auto end = channels_.start(s_.config_.remote_app)) return loop_exit(*end);
    // The shared folder is passed on only when redirection is on, matching the condition under
    // which pre_connect() loaded the device channel.
    sends_.begin_connection(instance_,
                            s_.config_.drive_redirection ? s_.drive_share_ : std::optional<DriveShare>{},
                            audio_input_);
    for (;;) {
        if (stopped()) return LoopStopped{DisconnectReason{DisconnectReason::Kind::UserInitiated, {}}};
        // Comes before the wait, so what the previous turn drew goes out now and not after the
        // next wake.
        if (auto end = desktop_.finish_batch(desktop_image(), resize_, send_desktop, spare_pixels)) {
            if (end->stopped) return LoopStopped{DisconnectReason{DisconnectReason::Kind::UserInitiated, {}}};
            return LoopFailed{end->error, false};
        }
        // 64 is the most that one wait takes. The wake event has the first slot, which leaves 63
        // for FreeRDP.
        HANDLE handles[64];
        handles[0] = wake_;
        const DWORD n = freerdp_get_event_handles(instance_->context, handles + 1, 63);
        if (n == 0) return LoopFailed{last_error("event handles"), false};
        // The wait is narrowed step by step by the clipboard, the resize deadline and the
        // channels. If the clipboard allows 1000 ms and the resize has 240.3 ms left, the value
        // handed to the channels is 241.
        auto wait_ms = static_cast<DWORD>(clipboard_.tick(clipboard_clock_ms()));
        if (auto deadline = resize_.deadline()) {
            // Rounded up, as rounding down would wake the loop just before the deadline and spin
            // it through waits of 0 ms. The max below keeps a deadline already past from becoming
            // a huge unsigned wait.
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now());
            wait_ms = std::min<DWORD>(wait_ms, static_cast<DWORD>(std::max<std::int64_t>(left.count(), 0)));
        }
        wait_ms = static_cast<DWORD>(channels_.wait_ms(SessionChannels::Clock::now(), wait_ms));
        const DWORD status = WaitForMultipleObjects(n + 1, handles, FALSE, wait_ms);
        if (status == WAIT_FAILED)
            return LoopFailed{SessionError{"wait", "waiting for the connection failed", 0}, false};
        if (stopped()) return LoopStopped{DisconnectReason{DisconnectReason::Kind::UserInitiated, {}}};
        // Reset before the queues are drained. A wake that arrives during the draining stays set
        // and ends the next wait at once; resetting afterwards would lose it.
        ResetEvent(wake_);
        if (auto exit = drain_input()) return *exit;
        if (auto drained = clipboard_.drain(); !drained)
            return LoopFailed{SessionError{"CLIPRDR", drained.message(), 0}, false};
        // Reads from the server and runs the callbacks for paints, resizes, cursors and notices on
        // this thread, so they need no lock against the rest of the loop.
        if (!freerdp_check_event_handles(instance_->context) || freerdp_shall_disconnect(instance_)) {
            // The stop is tested first, so that an ending the user asked for is not reported as a
            // failure.
            if (stopped()) return LoopStopped{DisconnectReason{DisconnectReason::Kind::UserInitiated, {}}};
            const UINT32 code = freerdp_get_last_error(instance_->context);
            // A reason given by the server ends the session without an error. Of the remaining
            // failures only transport errors count as recoverable.
            if (auto reason = server_disconnect_reason(code)) return LoopStopped{*reason};
            return LoopFailed{last_error("read frame"), is_transport_error(code)};
        }
        if (auto end = channels_.after_wake(SessionChannels::Clock::now())) return loop_exit(*end);
        const auto now = std::chrono::steady_clock::now();
        // Done after FreeRDP's traffic, which may have opened Display Control or confirmed the
        // last layout, so a size that was waiting can go out in the same turn.
        if (auto exit =
                handle_resize_step(resize_.after_output(display_.state(), now), "write pending resize"))
            return *exit;
        // A request not confirmed in time is made good by reconnecting at the wanted size. The
        // confirmation comes from activated() or desktop_resize().
        if (auto expired = resize_.expired(now))
            return ReconnectWithSize{expired->width, expired->height, expired->cause};
    }
}

// Entry point of the session thread, which owns the session from here on. The run has its own
// block because it refers to the session and takes its callbacks back in its destructor, so it
// must be gone before the session is. The log line needs the session's id and comes before the
// reset.
void run_rdp_session_task(std::unique_ptr<DriverSession> session) {
    reserve_freerdp_loggers();
    {
        SessionRun run(*session);
        run.run();
    }
    QLOG_DEBUG(kRdpLog, "RDP {}: session thread done", session->log_id_);
    session.reset();
}

}  // namespace quorv::rdp
