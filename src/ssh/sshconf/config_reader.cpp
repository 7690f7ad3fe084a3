#include "ssh/sshconf/config_reader.hpp"

namespace quorv::ssh::sshconf {

void load_config_files(ConfigReader&, std::span<const ConfigFileInput>) {}

std::size_t load_config_text(ConfigReader&, std::string_view, const std::string&, bool&, const LineFlags&) {
    return 0;
}

void apply_config_line(ConfigReader&, std::string_view, const LineSource&, bool&, const LineFlags&) {}

Result<KeywordOutcome> resolve_config_keyword(ConfigReader&, Keyword, std::span<const std::string>,
                                              std::string_view, const LineSource&, bool&, const LineFlags&) {
    return KeywordOutcome::not_stored;
}

bool has_own_syntax(Keyword) {
    return false;
}

void push_line_record(ConfigReader& reader, const LineSource& source, std::string_view keyword,
                      std::optional<Keyword> keyword_id, std::string_view value, LineRecord::Status status,
                      std::string message) {
    reader.lines.push_back(
        LineRecord{source, std::string(keyword), std::string(value), status, std::move(message), keyword_id});
}

std::string_view line_status_name(LineRecord::Status) {
    return "applied";
}

Status check_arg_count(std::span<const std::string>, Keyword, std::size_t) {
    return ok_status();
}

Result<std::string> first_arg(std::span<const std::string> words, std::string_view) {
    return words.empty() ? std::string() : words[0];
}

KeywordOutcome store_option(ConfigReader&, Keyword, std::vector<std::string>, const LineSource&, bool) {
    return KeywordOutcome::not_stored;
}

Result<std::string> check_choice_option(std::span<const std::string>, Keyword, std::span<const ChoiceWord>) {
    return std::string();
}

std::string format_bad_algorithms(Keyword, std::string_view, std::string_view) {
    return {};
}

std::string keyword_lower_name(Keyword keyword) {
    return std::string(keyword_name(keyword));
}

}  // namespace quorv::ssh::sshconf
