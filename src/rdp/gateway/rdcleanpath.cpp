#include "rdp/gateway/rdcleanpath.hpp"

#include <fmt/format.h>

#include <limits>

#include "rdp/gateway/der.hpp"

namespace quorv::rdp::gateway {

namespace {

Error pdu_error(std::string text) {
    return make_error(Errc::invalid_argument, std::move(text));
}

template <class T>
Result<T> narrow(std::uint64_t value, const char* field) {
    if (value > std::numeric_limits<T>::max())
        return pdu_error(fmt::format("RDCleanPath {} out of range", field));
    return static_cast<T>(value);
}

// The value inside the explicit tag [n] when present.
Result<std::optional<der::Element>> tagged(der::Reader& reader, unsigned n) {
    auto outer = reader.next_if(der::context(n));
    if (!outer) return outer.error();
    if (!outer->has_value()) return std::optional<der::Element>{};
    auto inner = der::explicit_inner(**outer);
    if (!inner) return inner.error();
    return std::optional<der::Element>{*inner};
}

template <class T>
Result<std::optional<T>> tagged_integer(der::Reader& reader, unsigned n, const char* field) {
    auto element = tagged(reader, n);
    if (!element) return element.error();
    if (!element->has_value()) return std::optional<T>{};
    auto value = der::unsigned_integer(**element);
    if (!value) return value.error();
    auto narrowed = narrow<T>(*value, field);
    if (!narrowed) return narrowed.error();
    return std::optional<T>{*narrowed};
}

Result<std::optional<std::string>> tagged_text(der::Reader& reader, unsigned n) {
    auto element = tagged(reader, n);
    if (!element) return element.error();
    if (!element->has_value()) return std::optional<std::string>{};
    auto text = der::utf8_string(**element);
    if (!text) return text.error();
    return std::optional<std::string>{std::move(*text)};
}

Result<RdCleanPathError> decode_error(const der::Element& element) {
    if (element.tag != der::kSequence) return pdu_error("RDCleanPath error is not a SEQUENCE");
    der::Reader reader(element.contents);
    RdCleanPathError error;
    auto code = tagged_integer<std::uint16_t>(reader, 0, "error code");
    if (!code) return code.error();
    if (!code->has_value()) return pdu_error("RDCleanPath error without an error code");
    error.error_code = **code;
    auto http = tagged_integer<std::uint16_t>(reader, 1, "HTTP status code");
    if (!http) return http.error();
    error.http_status_code = *http;
    auto wsa = tagged_integer<std::uint16_t>(reader, 2, "Windows socket error");
    if (!wsa) return wsa.error();
    error.wsa_last_error = *wsa;
    auto tls = tagged_integer<std::uint8_t>(reader, 3, "TLS alert code");
    if (!tls) return tls.error();
    error.tls_alert_code = *tls;
    if (!reader.empty()) return pdu_error("unexpected field in the RDCleanPath error");
    return error;
}

void put_text(der::Writer& w, unsigned n, const std::optional<std::string>& text) {
    if (!text) return;
    w.begin(der::context(n));
    w.utf8_string(*text);
    w.end();
}

void put_integer(der::Writer& w, unsigned n, std::optional<std::uint64_t> value) {
    if (!value) return;
    w.begin(der::context(n));
    w.unsigned_integer(*value);
    w.end();
}

std::string_view http_reason(std::uint16_t status) {
    switch (status) {
        case 400:
            return "Bad Request";
        case 401:
            return "Unauthorized";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 408:
            return "Request Timeout";
        case 429:
            return "Too Many Requests";
        case 500:
            return "Internal Server Error";
        case 502:
            return "Bad Gateway";
        case 503:
            return "Service Unavailable";
        case 504:
            return "Gateway Timeout";
        default:
            return "";
    }
}

std::string_view wsa_description(std::uint16_t code) {
    switch (code) {
        case 10013:
            return "permission denied";
        case 10048:
            return "address already in use";
        case 10050:
            return "network is down";
        case 10051:
            return "network is unreachable";
        case 10053:
            return "connection aborted";
        case 10054:
            return "connection reset by peer";
        case 10060:
            return "connection timed out";
        case 10061:
            return "connection refused";
        case 10064:
            return "host is down";
        case 10065:
            return "no route to host";
        case 11001:
            return "host not found";
        case 11002:
            return "temporary failure in name resolution";
        default:
            return "";
    }
}

std::string_view tls_alert_description(std::uint8_t code) {
    switch (code) {
        case 0:
            return "close notify";
        case 10:
            return "unexpected message";
        case 20:
            return "bad record MAC";
        case 22:
            return "record overflow";
        case 40:
            return "handshake failure";
        case 42:
            return "bad certificate";
        case 43:
            return "unsupported certificate";
        case 44:
            return "certificate revoked";
        case 45:
            return "certificate expired";
        case 46:
            return "certificate unknown";
        case 47:
            return "illegal parameter";
        case 48:
            return "unknown CA";
        case 49:
            return "access denied";
        case 50:
            return "decode error";
        case 51:
            return "decrypt error";
        case 70:
            return "protocol version";
        case 71:
            return "insufficient security";
        case 80:
            return "internal error";
        case 86:
            return "inappropriate fallback";
        case 90:
            return "user canceled";
        case 109:
            return "missing extension";
        case 110:
            return "unsupported extension";
        case 112:
            return "unrecognized name";
        case 116:
            return "certificate required";
        case 120:
            return "no application protocol";
        default:
            return "";
    }
}

}  // namespace

Result<RdCleanPathPdu> make_rdcleanpath_request(std::vector<std::uint8_t> x224, std::string destination,
                                                std::string proxy_auth) {
    if (x224.size() > std::numeric_limits<std::uint32_t>::max())
        return pdu_error("the X.224 PDU is too large for an RDCleanPath request");
    RdCleanPathPdu pdu;
    pdu.destination = std::move(destination);
    pdu.proxy_auth = std::move(proxy_auth);
    pdu.x224_connection_pdu = std::move(x224);
    return pdu;
}

Result<std::vector<std::uint8_t>> encode_rdcleanpath(const RdCleanPathPdu& pdu) {
    der::Writer w;
    w.begin(der::kSequence);
    put_integer(w, 0, pdu.version);
    if (pdu.error) {
        w.begin(der::context(1));
        w.begin(der::kSequence);
        put_integer(w, 0, pdu.error->error_code);
        put_integer(w, 1, pdu.error->http_status_code);
        put_integer(w, 2, pdu.error->wsa_last_error);
        put_integer(w, 3, pdu.error->tls_alert_code);
        w.end();
        w.end();
    }
    put_text(w, 2, pdu.destination);
    put_text(w, 3, pdu.proxy_auth);
    put_text(w, 4, pdu.server_auth);
    put_text(w, 5, pdu.preconnection_blob);
    if (pdu.x224_connection_pdu) {
        w.begin(der::context(6));
        w.octet_string(*pdu.x224_connection_pdu);
        w.end();
    }
    if (pdu.server_cert_chain) {
        w.begin(der::context(7));
        w.begin(der::kSequence);
        for (const auto& certificate : *pdu.server_cert_chain) w.octet_string(certificate);
        w.end();
        w.end();
    }
    put_text(w, 9, pdu.server_addr);
    w.end();
    return w.finish();
}

Result<RdCleanPathPdu> decode_rdcleanpath(std::span<const std::uint8_t> bytes) {
    der::Reader top(bytes);
    auto outer = top.next();
    if (!outer) return outer.error();
    if (outer->tag != der::kSequence) return pdu_error("RDCleanPath PDU is not a SEQUENCE");
    if (!top.empty()) return pdu_error("bytes after the RDCleanPath PDU");
    der::Reader reader(outer->contents);
    RdCleanPathPdu pdu;

    auto version = tagged_integer<std::uint64_t>(reader, 0, "version");
    if (!version) return version.error();
    if (!version->has_value()) return pdu_error("RDCleanPath PDU without a version");
    pdu.version = **version;

    auto error = tagged(reader, 1);
    if (!error) return error.error();
    if (error->has_value()) {
        auto decoded = decode_error(**error);
        if (!decoded) return decoded.error();
        pdu.error = *decoded;
    }
    struct TextField {
        unsigned tag;
        std::optional<std::string>* field;
    };
    for (TextField f : {TextField{2, &pdu.destination}, TextField{3, &pdu.proxy_auth},
                        TextField{4, &pdu.server_auth}, TextField{5, &pdu.preconnection_blob}}) {
        auto text = tagged_text(reader, f.tag);
        if (!text) return text.error();
        *f.field = std::move(*text);
    }
    auto x224 = tagged(reader, 6);
    if (!x224) return x224.error();
    if (x224->has_value()) {
        auto octets = der::octet_string(**x224);
        if (!octets) return octets.error();
        pdu.x224_connection_pdu = std::move(*octets);
    }
    auto chain = tagged(reader, 7);
    if (!chain) return chain.error();
    if (chain->has_value()) {
        if ((*chain)->tag != der::kSequence)
            return pdu_error("RDCleanPath certificate chain is not a SEQUENCE");
        der::Reader certificates((*chain)->contents);
        std::vector<std::vector<std::uint8_t>> list;
        while (!certificates.empty()) {
            auto element = certificates.next();
            if (!element) return element.error();
            auto octets = der::octet_string(*element);
            if (!octets) return octets.error();
            list.push_back(std::move(*octets));
        }
        pdu.server_cert_chain = std::move(list);
    }
    auto addr = tagged_text(reader, 9);
    if (!addr) return addr.error();
    pdu.server_addr = std::move(*addr);
    if (!reader.empty()) return pdu_error("unexpected field in the RDCleanPath PDU");
    return pdu;
}

HintAnswer rdcleanpath_hint(std::span<const std::uint8_t> bytes) {
    auto outer = der::read_header(bytes);
    if (!outer || (outer->has_value() && (*outer)->tag != der::kSequence)) return HintFailed{};
    if (!outer->has_value()) return HintNeedMore{};
    const der::Header sequence = **outer;
    auto rest = bytes.subspan(sequence.header_size);
    auto field = der::read_header(rest);
    if (!field || (field->has_value() && (*field)->tag != der::context(0))) return HintFailed{};
    if (!field->has_value()) return HintNeedMore{};
    // The version lies inside the PDU: a field longer than the SEQUENCE, or an integer longer than
    // its field, would have the reader hand out a PDU that does not hold it.
    if ((*field)->header_size + (*field)->content_size > sequence.content_size) return HintFailed{};
    rest = rest.subspan((*field)->header_size);
    auto integer = der::read_header(rest);
    if (!integer || (integer->has_value() && (*integer)->tag != der::kInteger)) return HintFailed{};
    if (!integer->has_value()) return HintNeedMore{};
    if ((*integer)->header_size + (*integer)->content_size > (*field)->content_size) return HintFailed{};
    if (rest.size() < (*integer)->header_size + (*integer)->content_size) return HintNeedMore{};
    der::Reader reader(rest);
    auto element = reader.next();
    if (!element) return HintFailed{};
    auto version = der::unsigned_integer(*element);
    if (!version || *version != kRdCleanPathVersion) return HintFailed{};
    return HintMatched{sequence.header_size + sequence.content_size};
}

Result<RdCleanPathKind> classify_rdcleanpath(const RdCleanPathPdu& pdu) {
    if (pdu.destination) {
        if (!pdu.proxy_auth) return pdu_error("RDCleanPath request is missing its proxy_auth field");
        const bool has_blob = pdu.preconnection_blob && !pdu.preconnection_blob->empty();
        if (!pdu.x224_connection_pdu && !has_blob)
            return pdu_error(
                "RDCleanPath request is missing both its x224_connection_pdu and its preconnection_blob "
                "field");
        return KindRequest{};
    }
    if (pdu.server_addr) {
        if (!pdu.server_cert_chain)
            return pdu_error("RDCleanPath response is missing its server_cert_chain field");
        return KindResponse{*pdu.server_addr, *pdu.server_cert_chain, pdu.x224_connection_pdu};
    }
    if (!pdu.error) return pdu_error("RDCleanPath PDU is missing its error field");
    if (pdu.error->error_code == kRdCleanPathNegotiationError && pdu.x224_connection_pdu)
        return KindNegotiationError{*pdu.x224_connection_pdu};
    return KindGeneralError{*pdu.error};
}

std::string describe_rdcleanpath_error(const RdCleanPathError& error) {
    const char* kind = error.error_code == kRdCleanPathGeneralError       ? "general error"
                       : error.error_code == kRdCleanPathNegotiationError ? "negotiation error"
                                                                          : "unknown error";
    std::string text = fmt::format("{} (code {})", kind, error.error_code);
    if (error.http_status_code) {
        text += fmt::format("; HTTP status {}", *error.http_status_code);
        if (auto reason = http_reason(*error.http_status_code); !reason.empty())
            text += fmt::format(" {}", reason);
    }
    if (error.wsa_last_error) {
        text += fmt::format("; Windows socket error {}", *error.wsa_last_error);
        if (auto d = wsa_description(*error.wsa_last_error); !d.empty()) text += fmt::format(" ({})", d);
    }
    if (error.tls_alert_code) {
        text += fmt::format("; TLS alert {}", *error.tls_alert_code);
        if (auto d = tls_alert_description(*error.tls_alert_code); !d.empty())
            text += fmt::format(" ({})", d);
    }
    return text;
}

}  // namespace quorv::rdp::gateway
