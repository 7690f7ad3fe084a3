#include "ssh/sshconf/session_options.hpp"

#include "ssh/sshconf/transport_config.hpp"

namespace quorv::ssh::sshconf {

std::optional<std::string> option_lines_refusal(const SessionOptionsInput* options, bool auxiliary) {
    if (options == nullptr) return std::nullopt;
    if (options->imported || (!auxiliary && !options->lines.empty())) {
        return std::string(option_lines_not_available);
    }
    return std::nullopt;
}

SessionOptions build_session_options(const SessionOptionsInput* options, std::string_view /*host*/,
                                     std::uint16_t /*port*/, std::string_view /*user*/, bool auxiliary,
                                     const LibraryAlgorithms& library) {
    SessionOptions out;
    static_cast<ConnectionOptions&>(out) =
        apply_transport_config(ResolvedConfig{}, default_library_config(library), {}, false, library);
    out.refuse_connection = option_lines_refusal(options, auxiliary);
    return out;
}

SessionChannelOptions default_session_channel_options() {
    return build_session_channel_options(ResolvedConfig{}, std::nullopt, false, fixed_environment({}));
}

EngineLists engine_lists(const ConnectionOptions& options, const LibraryAlgorithms& library) {
    EngineLists out;
    out.kex = library.library_list(AlgorithmKind::kex, options.client.kex);
    out.host_key_algorithms = library.library_list(AlgorithmKind::host_key, options.client.host_keys);
    out.ciphers = library.library_list(AlgorithmKind::cipher, options.client.ciphers);
    out.macs = library.library_list(AlgorithmKind::mac, options.client.macs);
    if (options.public_key_algorithms) {
        out.public_key_algorithms =
            library.library_list(AlgorithmKind::public_key, *options.public_key_algorithms);
    }
    out.compression = !options.client.compression.empty() && options.client.compression.front() != "none";
    return out;
}

}  // namespace quorv::ssh::sshconf
