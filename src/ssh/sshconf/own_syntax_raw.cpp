// ProxyJump and VersionAddendum read the unsplit rest of the line; RefuseConnection keeps its own
// field.
#include "ssh/sshconf/own_syntax.hpp"
#include "ssh/sshconf/value_parsers.hpp"
#include "text/utf8.hpp"

namespace quorv::ssh::sshconf::own_syntax {
namespace {

// The result is a view into the argument, so it lives only as long as that text. The npos case
// needs its own branch because substr(npos) would throw on a text made up wholly of skipped
// characters.
std::string_view skip_leading(std::string_view text, std::string_view characters) {
    const std::size_t start = text.find_first_not_of(characters);
    return start == std::string_view::npos ? std::string_view{} : text.substr(start);
}

// The text before its first "#", without trailing white space.
std::string_view without_comment(std::string_view text) {
    // With no "#" in the text, find gives npos and substr keeps everything.
    return text::trim_white_space_end(text.substr(0, text.find('#')));
}

}  // namespace

Outcome proxy_jump(ConfigReader& reader, const KeywordLine& line) {
    // Skipping "=" as well as blanks turns " = a,b # note" into "a,b".
    const std::string value(without_comment(skip_leading(line.raw, " \t=")));
    if (equals_ignoring_ascii_case(value, "none")) {
        // Turns jumping off without touching ProxyCommand.
        if (!line.active || reader.options.contains(Keyword::ProxyJump)) return KeywordOutcome::not_stored;
        reader.options.insert(Keyword::ProxyJump, {"none"}, line.source.file, line.source.line);
        return KeywordOutcome::stored;
    }
    // Each hop is checked before the activity test below, so a bad hop is an error even on an
    // inactive line. "a,b" checks "a", then "b"; a trailing comma hands an empty last hop to
    // parse_jump_hop.
    std::string_view hops = value;
    while (true) {
        const std::size_t comma = hops.find(',');
        QUORV_CHECK(parse_jump_hop(hops.substr(0, comma)));
        if (comma == std::string_view::npos) break;
        hops.remove_prefix(comma + 1);
    }
    if (!line.active) return KeywordOutcome::not_stored;
    // A jump host is a proxy: whichever of the two comes first wins.
    if (reader.options.contains(Keyword::ProxyCommand) || reader.options.contains(Keyword::ProxyJump)) {
        return KeywordOutcome::not_stored;
    }
    reader.options.insert(Keyword::ProxyJump, {value}, line.source.file, line.source.line);
    // The list is stored whole as one value, and ProxyCommand is filled too so that a ProxyCommand
    // line read later finds its place taken.
    reader.options.insert(Keyword::ProxyCommand, {"none"}, line.source.file, line.source.line);
    return KeywordOutcome::stored;
}

Outcome refuse_connection(ConfigReader& reader, const KeywordLine& line) {
    QUORV_TRY(std::string reason, first_arg(line.words));
    if (!line.active) return KeywordOutcome::not_stored;
    // The first active line sets the reason; later ones leave it as it is and still report stored.
    if (!reader.refuse_connection) reader.refuse_connection = std::move(reason);
    return KeywordOutcome::stored;
}

Outcome version_addendum(ConfigReader& reader, const KeywordLine& line) {
    const std::string_view text = skip_leading(line.raw, " \t");
    // This looks at the text before the comment is cut, so a carriage return inside the comment
    // also refuses the line.
    if (text.find('\r') != std::string_view::npos) return line_error("Invalid VersionAddendum argument");
    const std::string_view value = without_comment(text);
    std::string stored = equals_ignoring_ascii_case(value, "none") ? std::string() : std::string(value);
    return store_option(reader, Keyword::VersionAddendum, {std::move(stored)}, line.source, line.active);
}

}  // namespace quorv::ssh::sshconf::own_syntax
