#include "rdp/stream_methods.hpp"

#include <sys/socket.h>
#include <unistd.h>

#include <mutex>

#include <freerdp/crypto/tls.h>
#include <freerdp/freerdp.h>
#include <freerdp/peer.h>
#include <freerdp/settings.h>
#include <openssl/bio.h>
#include <winpr/wlog.h>

namespace quorv::rdp {

namespace {

// A peer context attaches its socket, which makes the plain and buffered socket methods; the
// transport owns the socket from then on and closes it with the context.
void make_socket_methods() {
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return;
    ::close(fds[1]);
    freerdp_peer* peer = freerdp_peer_new(fds[0]);
    if (!peer) {
        ::close(fds[0]);
        return;
    }
    // On a failed context the socket may or may not have been taken; it is left open rather than
    // risk closing a number another thread has been given meanwhile.
    if (freerdp_peer_context_new(peer)) freerdp_peer_context_free(peer);
    freerdp_peer_free(peer);
}

// Preparing to accept makes the TLS method; with no key given it stops there, before any
// handshake. The TLS object owns the memory stream it was given. FreeRDP's complaint about the
// missing key is kept out of the log.
void make_tls_method() {
    rdpSettings* settings = freerdp_settings_new(FREERDP_SETTINGS_SERVER_MODE);
    if (!settings) return;
    if (rdpTls* tls = tls_new(settings)) {
        wLog* log = WLog_Get("com.freerdp.crypto");
        const DWORD level = log ? WLog_GetLogLevel(log) : WLOG_OFF;
        if (log) WLog_SetLogLevel(log, WLOG_OFF);
        BIO* underlying = BIO_new(BIO_s_mem());
        if (underlying && !tls_accept(tls, underlying, settings) && !tls->underlying) BIO_free(underlying);
        if (log) WLog_SetLogLevel(log, level);
        tls_free(tls);
    }
    freerdp_settings_free(settings);
}

}  // namespace

void make_stream_methods_once() {
    static std::once_flag once;
    std::call_once(once, [] {
        make_socket_methods();
        make_tls_method();
    });
}

}  // namespace quorv::rdp
