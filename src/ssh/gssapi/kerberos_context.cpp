/*
 * Wraps the MIT Kerberos GSSAPI calls of an initiator in a context object that owns its handles.
 * Creating one acquires credentials and imports the target name; each step then feeds the server's
 * token in and takes the next one out until the exchange is complete, after which messages can be
 * signed or verified. `step_with_mic` drives that sequence for a caller that keeps the context
 * between rounds, while `probe_target` makes only the first step. Failures in both pass through
 * the same status texts, and output buffers are copied and released at once.
 */
#include "ssh/gssapi/kerberos_context.hpp"

#include <gssapi/gssapi.h>
#include <gssapi/gssapi_krb5.h>
#include <krb5/krb5.h>

namespace quorv::ssh::gssapi {
namespace {

// The GSSAPI calls take a non-const OID pointer although they only read it, hence the cast.
gss_OID krb5_mechanism() {
    return const_cast<gss_OID>(gss_mech_krb5);
}

// All texts of one status value, joined.
std::string display_status(OM_uint32 code, int type) {
    std::string out;
    OM_uint32 context = 0;
    // gss_display_status returns one message per call and leaves `context` non-zero while more
    // remain, so it must start at 0 and be carried from call to call.
    do {
        OM_uint32 minor = 0;
        gss_buffer_desc text = GSS_C_EMPTY_BUFFER;
        const OM_uint32 major = gss_display_status(&minor, code, type, krb5_mechanism(), &context, &text);
        if (GSS_ERROR(major)) break;
        if (!out.empty()) out += "; ";
        out.append(static_cast<const char*>(text.value), text.length);
        gss_release_buffer(&minor, &text);
    } while (context != 0);
    return out;
}

// The library's text for a status: the mechanism's text where the general one only says "see
// the minor code".
std::string library_text(OM_uint32 major, OM_uint32 minor) {
    std::string minor_text = minor != 0 ? display_status(minor, GSS_C_MECH_CODE) : std::string();
    // GSS_S_FAILURE says no more than that the mechanism failed, so its general text is dropped
    // when the minor code has one of its own.
    if (GSS_ROUTINE_ERROR(major) == GSS_S_FAILURE && !minor_text.empty()) return minor_text;
    std::string major_text = display_status(major, GSS_C_GSS_CODE);
    if (minor_text.empty()) return major_text;
    if (major_text.empty()) return minor_text;
    return major_text + ": " + minor_text;
}

bool is_missing_ticket(OM_uint32 major, OM_uint32 minor) {
    // Kerberos error codes are negative 32-bit numbers, but GSSAPI hands them over unsigned. Minor
    // 2529638919, for example, becomes -1765328377 again, which is the value the krb5 constants
    // are compared as.
    const auto code = static_cast<krb5_error_code>(static_cast<std::int32_t>(minor));
    return GSS_ROUTINE_ERROR(major) == GSS_S_NO_CRED ||
           GSS_ROUTINE_ERROR(major) == GSS_S_CREDENTIALS_EXPIRED || code == KRB5_FCC_NOFILE ||
           code == KRB5_CC_NOTFOUND || code == KRB5_KDC_UNREACH || code == KRB5KRB_AP_ERR_TKT_EXPIRED;
}

bool is_unknown_server(OM_uint32 minor) {
    return static_cast<krb5_error_code>(static_cast<std::int32_t>(minor)) == KRB5KDC_ERR_S_PRINCIPAL_UNKNOWN;
}

// Takes over the library's buffer: the bytes are copied and the buffer is released even when it is
// empty, so callers can return early afterwards without leaking it.
Bytes copy_out(gss_buffer_desc& buffer) {
    Bytes out;
    if (buffer.length > 0 && buffer.value != nullptr) {
        const auto* p = static_cast<const std::uint8_t*>(buffer.value);
        out.assign(p, p + buffer.length);
    }
    OM_uint32 minor = 0;
    gss_release_buffer(&minor, &buffer);
    return out;
}

// Borrows the vector's memory. The vector must outlive the call the view is passed to, and the
// view must never go to gss_release_buffer.
gss_buffer_desc view(const Bytes& bytes) {
    gss_buffer_desc b;
    b.length = bytes.size();
    b.value = const_cast<std::uint8_t*>(bytes.data());
    return b;
}

}  // namespace

std::string gss_status_text(std::uint32_t major, std::uint32_t minor) {
    std::string text = library_text(major, minor);
    // Tested before the missing-ticket case, so a minor code naming an unknown server decides the
    // sentence whatever the major status is.
    if (is_unknown_server(minor)) return "the KDC does not know the server's principal (" + text + ")";
    if (is_missing_ticket(major, minor))
        return "no Kerberos ticket: this account has no Kerberos credentials for the realm (" + text + ")";
    return text;
}

// Owns three library handles, each starting at its "none" value so that a half-built state can be
// destroyed at any point of `create`. Copying is deleted because two copies would release the same
// handles twice.
struct KerberosContext::State {
    std::string service_principal;
    gss_cred_id_t credentials = GSS_C_NO_CREDENTIAL;
    gss_name_t target = GSS_C_NO_NAME;
    gss_ctx_id_t context = GSS_C_NO_CONTEXT;
    OM_uint32 request_flags = 0;

    State() = default;
    State(const State&) = delete;
    State& operator=(const State&) = delete;
    ~State() {
        OM_uint32 minor = 0;
        if (context != GSS_C_NO_CONTEXT) gss_delete_sec_context(&minor, &context, GSS_C_NO_BUFFER);
        if (credentials != GSS_C_NO_CREDENTIAL) gss_release_cred(&minor, &credentials);
        if (target != GSS_C_NO_NAME) gss_release_name(&minor, &target);
    }
};

// The special members are defined here because State is incomplete in the header, and unique_ptr
// needs the full type to delete it. A moved-from context has no state and may only be assigned to
// or destroyed.
KerberosContext::KerberosContext(std::unique_ptr<State> state) : state_(std::move(state)) {}
KerberosContext::KerberosContext(KerberosContext&&) noexcept = default;
KerberosContext& KerberosContext::operator=(KerberosContext&&) noexcept = default;
KerberosContext::~KerberosContext() = default;

const std::string& KerberosContext::service_principal() const {
    return state_->service_principal;
}

Result<KerberosContext> KerberosContext::create(std::string target_host,
                                                std::optional<std::string> client_principal, bool delegate) {
    auto state = std::make_unique<State>();
    OM_uint32 minor = 0;
    // Limits the credentials to Kerberos, so other mechanisms the library supports cannot satisfy
    // the request.
    gss_OID_set_desc mechanisms{1, krb5_mechanism()};

    // GSS_C_NO_NAME asks for the default credentials; it is replaced only when a client principal
    // is given.
    gss_name_t client = GSS_C_NO_NAME;
    if (client_principal) {
        gss_buffer_desc text{client_principal->size(), client_principal->data()};
        const OM_uint32 major = gss_import_name(&minor, &text, GSS_C_NT_USER_NAME, &client);
        if (GSS_ERROR(major))
            return make_error("GSSAPIClientIdentity " + *client_principal +
                              ": this account holds no Kerberos credentials for it (" +
                              library_text(major, minor) + ")");
    }
    const OM_uint32 acquired = gss_acquire_cred(&minor, client, GSS_C_INDEFINITE, &mechanisms, GSS_C_INITIATE,
                                                &state->credentials, nullptr, nullptr);
    if (client != GSS_C_NO_NAME) {
        // The name is released before the result is examined, so both outcomes free it. The
        // separate `ignored` keeps the minor code of gss_acquire_cred intact for the error text
        // below.
        OM_uint32 ignored = 0;
        gss_release_name(&ignored, &client);
    }
    if (GSS_ERROR(acquired)) {
        if (client_principal)
            return make_error("GSSAPIClientIdentity " + *client_principal +
                              ": this account holds no Kerberos credentials for it (" +
                              library_text(acquired, minor) + ")");
        return make_error(gss_status_text(acquired, minor));
    }

    // "host@name" as a host-based service name is the principal "host/name".
    std::string service = "host@" + target_host;
    gss_buffer_desc name{service.size(), service.data()};
    const OM_uint32 imported = gss_import_name(&minor, &name, GSS_C_NT_HOSTBASED_SERVICE, &state->target);
    if (GSS_ERROR(imported)) return make_error(gss_status_text(imported, minor));

    state->service_principal = "host/" + target_host;
    // These are requests only. What the context really grants comes back from each step in
    // `granted`.
    state->request_flags = GSS_C_MUTUAL_FLAG | GSS_C_INTEG_FLAG | (delegate ? GSS_C_DELEG_FLAG : 0);
    return KerberosContext(std::move(state));
}

Result<KerberosContext::Step> KerberosContext::step(const std::optional<Bytes>& input) {
    OM_uint32 minor = 0;
    gss_buffer_desc in = input ? view(*input) : gss_buffer_desc GSS_C_EMPTY_BUFFER;
    gss_buffer_desc out = GSS_C_EMPTY_BUFFER;
    OM_uint32 granted = 0;
    // The first call finds no context and creates one in the state; later calls continue it
    // through the same handle, so the steps of one exchange must run in order on one object.
    const OM_uint32 major =
        gss_init_sec_context(&minor, state_->credentials, &state_->context, state_->target, krb5_mechanism(),
                             state_->request_flags, 0, GSS_C_NO_CHANNEL_BINDINGS,
                             input ? &in : GSS_C_NO_BUFFER, nullptr, &out, &granted, nullptr);
    // Copied before the error check because a failing call may still produce a token, and its
    // buffer has to be released either way.
    Bytes token = copy_out(out);
    if (GSS_ERROR(major)) return make_error(gss_status_text(major, minor));
    Step step;
    step.token = std::move(token);
    // GSS_S_CONTINUE_NEEDED is an informational bit, not an error. It is set while another token
    // from the peer is needed.
    step.complete = (major & GSS_S_CONTINUE_NEEDED) == 0;
    step.mutual = (granted & GSS_C_MUTUAL_FLAG) != 0;
    step.integrity = (granted & GSS_C_INTEG_FLAG) != 0;
    return step;
}

Result<Bytes> KerberosContext::get_mic(const Bytes& message) const {
    OM_uint32 minor = 0;
    gss_buffer_desc in = view(message);
    gss_buffer_desc mic = GSS_C_EMPTY_BUFFER;
    const OM_uint32 major = gss_get_mic(&minor, state_->context, GSS_C_QOP_DEFAULT, &in, &mic);
    Bytes out = copy_out(mic);
    if (GSS_ERROR(major)) return make_error(gss_status_text(major, minor));
    return out;
}

Result<void> KerberosContext::verify_mic(const Bytes& message, const Bytes& mic) const {
    OM_uint32 minor = 0;
    gss_buffer_desc in = view(message);
    gss_buffer_desc token = view(mic);
    const OM_uint32 major = gss_verify_mic(&minor, state_->context, &in, &token, nullptr);
    if (GSS_ERROR(major)) return make_error(gss_status_text(major, minor));
    return ok_status();
}

// A typical exchange takes two calls: the first has no input, creates the context and yields
// StepContinue with a token; the second gets the server's reply and yields StepComplete with the
// MIC over `mic_data`. The target, client and delegation arguments matter only while `context` is
// empty.
Result<StepOutcome> step_with_mic(std::optional<KerberosContext>& context, const std::string& target_host,
                                  const std::optional<std::string>& client_principal, bool delegate,
                                  const std::optional<Bytes>& input, const Bytes& mic_data) {
    if (!context) {
        auto created = KerberosContext::create(target_host, client_principal, delegate);
        if (!created) return std::move(created).error();
        context.emplace(std::move(*created));
    }
    auto step = context->step(input);
    if (!step) {
        // A failed context cannot be continued. Dropping it makes a later call start a new
        // exchange.
        context.reset();
        return std::move(step).error();
    }
    if (!step->complete) return StepOutcome{StepContinue{std::move(step->token)}};
    StepComplete done;
    // The last step may still have a token for the server, and it has to be sent along with the
    // MIC.
    if (!step->token.empty()) done.token = std::move(step->token);
    if (step->integrity) {
        auto mic = context->get_mic(mic_data);
        if (!mic) {
            context.reset();
            return std::move(mic).error();
        }
        done.mic = std::move(*mic);
    }
    return StepOutcome{std::move(done)};
}

Result<void> probe_target(const std::string& target_host,
                          const std::optional<std::string>& client_principal) {
    auto context = KerberosContext::create(target_host, client_principal, false);
    if (!context) return std::move(context).error();
    // The first step needs the service ticket, so the library takes it from the cache or asks the
    // KDC here. The token it makes is dropped, and leaving the scope frees the context.
    auto first = context->step(std::nullopt);
    if (!first) return std::move(first).error();
    return ok_status();
}

}  // namespace quorv::ssh::gssapi
