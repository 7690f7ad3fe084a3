// The report on a session's OpenSSH options as the front end receives it: every configuration line
// that concerns the host with what became of it, the options that weaken the connection, the
// commands that would run on this machine, the refusal and the errors.
#pragma once

#include <boost/describe/class.hpp>
#include <boost/describe/enum.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "records/traits.hpp"

namespace quorv::ssh::sshconf {

// Names one configuration line by file and number. Equality is memberwise, so two locations match
// only when both agree.
struct SourceLocation {
    std::string file;
    std::uint64_t line = 0;
    bool operator==(const SourceLocation&) const = default;
};
// Boost.Describe knows just the members named here, so a field added to a struct in this header
// has to be added to its describe line too, or code that walks the description will not see it.
BOOST_DESCRIBE_STRUCT(SourceLocation, (), (file, line))

// How far Quorv acts on a keyword.
enum class SupportLevel { yes, structure, sessionField, notYet };
// The enumerators are repeated by hand; one missing here has no described name, so a lookup
// through Boost.Describe cannot find it.
BOOST_DESCRIBE_ENUM(SupportLevel, yes, structure, sessionField, notYet)

namespace line_status {
// An alternative without fields carries its meaning by type alone, and two values of it compare
// equal.
struct Applied {
    bool operator==(const Applied&) const = default;
};
BOOST_DESCRIBE_STRUCT(Applied, (), ())
struct Overridden {
    bool operator==(const Overridden&) const = default;
};
BOOST_DESCRIBE_STRUCT(Overridden, (), ())
struct Inactive {
    bool operator==(const Inactive&) const = default;
};
BOOST_DESCRIBE_STRUCT(Inactive, (), ())
struct Structure {
    bool operator==(const Structure&) const = default;
};
BOOST_DESCRIBE_STRUCT(Structure, (), ())
struct Error {
    // Belongs to this alternative alone; the other seven statuses have no fields.
    std::string detail;
    bool operator==(const Error&) const = default;
};
BOOST_DESCRIBE_STRUCT(Error, (), (detail))
struct Ignored {
    bool operator==(const Ignored&) const = default;
};
BOOST_DESCRIBE_STRUCT(Ignored, (), ())
struct Deprecated {
    bool operator==(const Deprecated&) const = default;
};
BOOST_DESCRIBE_STRUCT(Deprecated, (), ())
struct Unsupported {
    bool operator==(const Unsupported&) const = default;
};
BOOST_DESCRIBE_STRUCT(Unsupported, (), ())
}  // namespace line_status

// What became of a line; the alternatives follow the reader's line statuses in order.
struct LineStatus : records::variant_of<line_status::Applied, line_status::Overridden, line_status::Inactive,
                                        line_status::Structure, line_status::Error, line_status::Ignored,
                                        line_status::Deprecated, line_status::Unsupported> {
    using variant_of::variant_of;
};

namespace option_use {
struct Used {
    bool operator==(const Used&) const = default;
};
BOOST_DESCRIBE_STRUCT(Used, (), ())
struct Partly {
    // Partly and NotUsed each carry a text and Used has none, so a reader must check which
    // alternative is held before asking for it.
    std::string detail;
    bool operator==(const Partly&) const = default;
};
BOOST_DESCRIBE_STRUCT(Partly, (), (detail))
struct NotUsed {
    std::string detail;
    bool operator==(const NotUsed&) const = default;
};
BOOST_DESCRIBE_STRUCT(NotUsed, (), (detail))
}  // namespace option_use

// How much of an applied option the connection uses.
struct OptionUse : records::variant_of<option_use::Used, option_use::Partly, option_use::NotUsed> {
    using variant_of::variant_of;
};

// Pairs what was written (`at`, `keyword`, `text`) with the verdict on it. The type does not tie
// the optional fields to the status or to each other, so code that fills or reads a line has to
// keep any such rule itself.
struct ReportLine {
    SourceLocation at;
    std::string keyword;  // as written
    std::string text;     // the value as written
    LineStatus status;
    std::optional<SupportLevel> support;  // none: the keyword is not known
    std::optional<OptionUse> used;
    std::optional<std::string> weakening;
    std::optional<std::string> command;
    bool operator==(const ReportLine&) const = default;
};
BOOST_DESCRIBE_STRUCT(ReportLine, (), (at, keyword, text, status, support, used, weakening, command))

struct ReportWeakening {
    std::string keyword;  // the keyword as the table spells it
    std::string value;
    std::string reason;
    // Starts as not accepted, so a record whose acceptance is not filled in reads as still open.
    bool accepted = false;
    bool operator==(const ReportWeakening&) const = default;
};
BOOST_DESCRIBE_STRUCT(ReportWeakening, (), (keyword, value, reason, accepted))

struct SshOptionsReport {
    std::string host;
    std::vector<ReportLine> lines;
    std::vector<ReportWeakening> weakenings;
    std::vector<std::string> commands;
    std::optional<std::string> refused;
    std::vector<std::string> errors;
    std::uint64_t otherHostLines = 0;
    bool operator==(const SshOptionsReport&) const = default;
};
BOOST_DESCRIBE_STRUCT(SshOptionsReport, (),
                      (host, lines, weakenings, commands, refused, errors, otherHostLines))

}  // namespace quorv::ssh::sshconf

namespace quorv::records {

// A specialisation must be declared before the first use that would instantiate the primary
// template for its type; standing in the same header as the structs, these are seen wherever the
// structs are.
template <>
struct record_traits<ssh::sshconf::SourceLocation> {
    static constexpr std::string_view name = "SourceLocation";
};
template <>
struct record_traits<ssh::sshconf::LineStatus> {
    static constexpr std::string_view name = "LineStatus";
    static constexpr std::string_view tag = "kind";
    // Both arrays follow the order of LineStatus's alternatives: Error is the fifth, at index 4,
    // where `names` has "error" and `variant_names` has "Error". An alternative added or moved
    // there needs the same change in both arrays.
    static constexpr std::string_view names[] = {"applied", "overridden", "inactive",   "structure",
                                                 "error",   "ignored",    "deprecated", "unsupported"};
    static constexpr std::string_view variant_names[] = {
        "Applied", "Overridden", "Inactive", "Structure", "Error", "Ignored", "Deprecated", "Unsupported"};
};
template <>
struct record_traits<ssh::sshconf::OptionUse> {
    static constexpr std::string_view name = "OptionUse";
    static constexpr std::string_view tag = "kind";
    static constexpr std::string_view names[] = {"used", "partly", "notUsed"};
    static constexpr std::string_view variant_names[] = {"Used", "Partly", "NotUsed"};
};
template <>
struct record_traits<ssh::sshconf::ReportLine> {
    static constexpr std::string_view name = "ReportLine";
    // Names three of ReportLine's four optional fields; `support` is not among them. The entries
    // are strings that repeat member names, so renaming a member means changing its entry too.
    static constexpr std::string_view omit_empty[] = {"used", "weakening", "command"};
};
template <>
struct record_traits<ssh::sshconf::ReportWeakening> {
    static constexpr std::string_view name = "ReportWeakening";
};
template <>
struct record_traits<ssh::sshconf::SshOptionsReport> {
    static constexpr std::string_view name = "SshOptionsReport";
};

}  // namespace quorv::records
