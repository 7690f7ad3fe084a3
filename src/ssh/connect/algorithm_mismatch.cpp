/*
 * Parses one line of libssh error text by fixed markers, checks the method name against a table,
 * and builds a sentence from the two bracketed name lists. Text that lacks a marker or names a
 * method outside the table yields nullopt, so the caller can tell that no explanation applies.
 * Parsing works on views into the caller's text; names are copied into strings before they are
 * joined or looked up. The closing advice depends on whether the installed library supports one of
 * the server's names.
 */
#include "ssh/connect/algorithm_mismatch.hpp"

#include <vector>

#include "ssh/sshconf/algorithm_tables.hpp"
#include "ssh/sshconf/library_algorithms.hpp"

namespace quorv::ssh::connect {

namespace {

using sshconf::AlgorithmKind;

struct Method {
    std::string_view library_name;  // as libssh names the method
    std::string_view what;          // as the sentence names the kind
    std::string_view keyword;       // the ssh_config keyword that allows more names
    AlgorithmKind kind;
};

// Matched by exact, case-sensitive comparison with libssh's wording, so a name spelled differently
// here produces no explanation. Both directions of a cipher or MAC share one keyword, because
// ssh_config sets them together.
constexpr Method kMethods[] = {
    {"kex algos", "key exchange methods", "KexAlgorithms", AlgorithmKind::kex},
    {"server host key algo", "host key types", "HostKeyAlgorithms", AlgorithmKind::host_key},
    {"encryption client->server", "ciphers", "Ciphers", AlgorithmKind::cipher},
    {"encryption server->client", "ciphers", "Ciphers", AlgorithmKind::cipher},
    {"mac algo client->server", "MACs", "MACs", AlgorithmKind::mac},
    {"mac algo server->client", "MACs", "MACs", AlgorithmKind::mac},
};

// The names of a bracketed comma list, without the key exchange's extension names (never an
// algorithm to agree on).
std::vector<std::string> names_of(std::string_view list) {
    std::vector<std::string> out;
    while (!list.empty()) {
        const auto comma = list.find(',');
        // Without a comma, find gives npos and substr takes the rest, which is the last name.
        // Empty pieces are dropped: "a,,b" gives a and b.
        std::string_view name = list.substr(0, comma);
        if (!name.empty() && !sshconf::is_kex_extension_name(name) && !sshconf::is_server_side_kex_name(name))
            out.emplace_back(name);
        if (comma == std::string_view::npos) break;
        list.remove_prefix(comma + 1);
    }
    return out;
}

std::string joined(const std::vector<std::string>& names) {
    std::string out;
    // An empty `out` marks the first name, which relies on names_of never returning an empty one.
    for (const auto& n : names) out += (out.empty() ? "" : ", ") + n;
    return out;
}

// The text between `open` (after `from`) and the next `]`.
std::optional<std::string_view> bracketed(std::string_view text, std::string_view open, std::size_t& from) {
    const auto at = text.find(open, from);
    if (at == std::string_view::npos) return std::nullopt;
    const auto start = at + open.size();
    const auto end = text.find(']', start);
    if (end == std::string_view::npos) return std::nullopt;
    // Moves `from` past the bracket so the next call searches only what follows; it is unchanged
    // on failure. With "server [a,b], client [c]" and `from` 0, the result is "a,b" and `from`
    // becomes 12.
    from = end + 1;
    return text.substr(start, end - start);
}

}  // namespace

std::optional<std::string> explain_algorithm_mismatch(std::string_view library_text) {
    constexpr std::string_view kLead = "no match for method ";
    const auto lead = library_text.find(kLead);
    if (lead == std::string_view::npos) return std::nullopt;
    const auto name_start = lead + kLead.size();
    const auto colon = library_text.find(": server [", name_start);
    if (colon == std::string_view::npos) return std::nullopt;
    const std::string_view method_name = library_text.substr(name_start, colon - name_start);
    const Method* method = nullptr;
    for (const auto& m : kMethods)
        if (m.library_name == method_name) method = &m;
    if (method == nullptr) return std::nullopt;
    std::size_t from = colon;
    auto server = bracketed(library_text, "server [", from);
    // Must run after the server's list, since it continues from the position that call left in
    // `from`.
    auto client = server ? bracketed(library_text, "client [", from) : std::nullopt;
    if (!server || !client) return std::nullopt;
    const auto offered = names_of(*server);
    const auto allowed = names_of(*client);

    std::string text = "The server offers only " + std::string(method->what) +
                       " that Quorv does not allow: it offers " +
                       (offered.empty() ? std::string("none") : joined(offered)) + "; Quorv allows " +
                       (allowed.empty() ? std::string("none") : joined(allowed)) + ".";
    // The first of the server's names that this build can use at all, to allow in the session.
    const auto& library = sshconf::LibraryAlgorithms::installed();
    std::optional<std::string> usable;
    // Follows the server's order, so its earliest supported name is suggested.
    for (const auto& name : offered) {
        if (library.supports(method->kind, name)) {
            usable = name;
            break;
        }
    }
    if (!usable) {
        text += " Quorv cannot use any of the server's; the server needs newer settings.";
        return text;
    }
    // The "+" prefix adds the name to the default list; without it the keyword would replace the
    // whole list.
    text +=
        " To connect anyway, add the line \"" + std::string(method->keyword) + " +" + *usable +
        "\" to this session's SSH options (ssh_config) and tick it under \"Needs your approval\"; it makes "
        "the connection weaker, and updating the server is the better fix.";
    return text;
}

}  // namespace quorv::ssh::connect
