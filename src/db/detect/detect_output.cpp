/*
 * Turns the listing's text into database entries in one pass per section. The text is cut at its
 * markers, container lines are read before listener lines, and both readers put what they find
 * into the same list through add, which keeps the first entry for a host and port. An engine is
 * taken from a name where one matches and from a port number otherwise.
 */
#include "db/detect/detect_output.hpp"

#include <array>
#include <string>
#include <utility>

#include "db/detect/listen_address.hpp"
#include "text/lower_case.hpp"

namespace quorv::db {
namespace {

constexpr std::string_view kWhite = " \t\r\n\v\f";

std::string_view trim(std::string_view s) {
    const auto first = s.find_first_not_of(kWhite);
    // Without this return a blank text would reach substr with npos as its start, which throws.
    if (first == std::string_view::npos) return {};
    return s.substr(first, s.find_last_not_of(kWhite) - first + 1);
}

// The section's lines, trimmed, without empty ones.
std::vector<std::string_view> lines_of(std::string_view section) {
    std::vector<std::string_view> lines;
    while (!section.empty()) {
        const auto end = section.find('\n');
        std::string_view line = section.substr(0, end);
        if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
        if (auto t = trim(line); !t.empty()) lines.push_back(t);
        // The last line may lack a newline; going on would compute npos + 1, which is 0, and loop
        // forever on the same text.
        if (end == std::string_view::npos) break;
        section.remove_prefix(end + 1);
    }
    return lines;
}

std::vector<std::string_view> split_at(std::string_view s, std::string_view separator) {
    std::vector<std::string_view> parts;
    for (;;) {
        const auto at = s.find(separator);
        parts.push_back(s.substr(0, at));
        if (at == std::string_view::npos) return parts;
        s.remove_prefix(at + separator.size());
    }
}

// A run of blanks counts as one separator, so a field's index does not depend on how the columns
// are padded.
std::vector<std::string_view> fields_of(std::string_view line) {
    std::vector<std::string_view> fields;
    std::size_t at = 0;
    while ((at = line.find_first_not_of(kWhite, at)) != std::string_view::npos) {
        const auto end = line.find_first_of(kWhite, at);
        fields.push_back(line.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at));
        if (end == std::string_view::npos) break;
        at = end;
    }
    return fields;
}

// Containers are read first, so a published port keeps the container's name as its label when the
// same host and port also turns up among the listeners.
void add(std::vector<DetectedDatabase>& list, DetectedDatabase entry) {
    for (const auto& seen : list) {
        if (seen.port == entry.port && seen.host == entry.host) return;
    }
    list.push_back(std::move(entry));
}

void read_container(std::vector<DetectedDatabase>& list, std::string_view line) {
    const auto tab1 = line.find('\t');
    if (tab1 == std::string_view::npos) return;
    const auto tab2 = line.find('\t', tab1 + 1);
    // A container without ports ends here: trimming the line has already taken the tab after its
    // image.
    if (tab2 == std::string_view::npos) return;
    const std::string_view name = line.substr(0, tab1);
    const std::string_view image = line.substr(tab1 + 1, tab2 - tab1 - 1);
    std::string_view ports = line.substr(tab2 + 1);
    ports = ports.substr(0, ports.find('\t'));
    const auto image_engine = engine_from_process_name(image);

    for (auto mapping : split_at(ports, ", ")) {
        const auto arrow = mapping.find("->");
        // A port that is exposed but not published, such as "6379/tcp", has no arrow and cannot be
        // reached from the host.
        if (arrow == std::string_view::npos) continue;
        auto published = parse_listen_address(mapping.substr(0, arrow));
        if (!published) continue;
        std::string_view inner = mapping.substr(arrow + 2);
        inner = inner.substr(0, inner.find('/'));
        std::optional<Engine> engine = image_engine;
        if (!engine) {
            if (auto container_port = parse_port_number(inner)) engine = known_port_engine(*container_port);
        }
        if (!engine) continue;
        add(list, {*engine, std::move(published->host), published->port, std::string(name)});
    }
}

// Fields count from 0: the local address is field 3 and the process text starts at field 5. From
// users:(("postgres",pid=812,fd=6)) the label becomes postgres.
void read_listener(std::vector<DetectedDatabase>& list, std::string_view line) {
    const auto fields = fields_of(line);
    if (fields.size() < 4) return;
    auto local = parse_listen_address(fields[3]);
    if (!local) return;

    std::optional<std::string> label;
    if (fields.size() > 5) {
        std::string process;
        for (std::size_t i = 5; i < fields.size(); ++i) {
            // A process name may hold blanks, which fields_of split apart, so the pieces are
            // joined again before the quoted name is looked for.
            if (i > 5) process.push_back(' ');
            process.append(fields[i]);
        }
        constexpr std::string_view kOpen = "((\"";
        if (auto at = process.find(kOpen); at != std::string::npos) {
            const auto start = at + kOpen.size();
            // With no closing quote the count is still huge after the subtraction, and substr
            // stops at the end of the text.
            label = process.substr(start, process.find('"', start) - start);
        }
    }
    std::optional<Engine> engine;
    if (label) engine = engine_from_process_name(*label);
    // The port decides when the process is not shown or its name matches no rule; a label that was
    // read is kept even then.
    if (!engine) engine = known_port_engine(local->port);
    if (!engine) return;
    add(list, {*engine, std::move(local->host), local->port, std::move(label)});
}

}  // namespace

std::optional<Engine> known_port_engine(std::uint16_t port) {
    for (const auto& known : kKnownDbPorts) {
        if (known.port == port) return known.engine;
    }
    return std::nullopt;
}

std::vector<DetectedDatabase> parse_detect_output(std::string_view output) {
    constexpr std::string_view kDocker = "@@DOCKER";
    constexpr std::string_view kEnd = "@@END";
    std::string_view listeners = output;
    std::string_view containers;
    // Without the first marker the whole output counts as listeners; without the end marker the
    // containers run to the end of the text.
    if (auto at = output.find(kDocker); at != std::string_view::npos) {
        listeners = output.substr(0, at);
        containers = output.substr(at + kDocker.size());
        containers = containers.substr(0, containers.find(kEnd));
    }

    std::vector<DetectedDatabase> list;
    for (auto line : lines_of(containers)) read_container(list, line);
    for (auto line : lines_of(listeners)) read_listener(list, line);
    return list;
}

// Matching is by substring, so "mysqld" and "mysql:8" both hit "mysql". The order of the rules
// decides for a name with words of two engines: "mariadb-mysql" is mariadb.
std::optional<Engine> engine_from_process_name(std::string_view name) {
    struct Rule {
        std::array<std::string_view, 4> words;
        Engine engine;
    };
    static constexpr std::array<Rule, 6> kRules{{
        {{"mariadb"}, Engine::mariadb},
        {{"mysql", "percona"}, Engine::mysql},
        {{"postgres", "postgis", "timescale", "supabase"}, Engine::postgres},
        {{"sqlservr"}, Engine::mssql},
        {{"mssql", "sql-server", "azure-sql-edge"}, Engine::mssql},
        {{"redis", "valkey", "keydb"}, Engine::redis},
    }};
    const std::string lower = text::lower_case(name);
    for (const auto& rule : kRules) {
        for (auto word : rule.words) {
            // Rules with fewer than four words are filled up with empty views; find would report
            // an empty word in any name, so the first rule would always win without this test.
            if (!word.empty() && lower.find(word) != std::string::npos) return rule.engine;
        }
    }
    return std::nullopt;
}

// An empty greeting gives mysql too.
Engine mysql_flavor_from_greeting(std::string_view greeting) {
    return text::lower_case(greeting).find("mariadb") != std::string::npos ? Engine::mariadb : Engine::mysql;
}

}  // namespace quorv::db
