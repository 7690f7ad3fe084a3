// The snippet area: saved commands, one encrypted record each (category "custom:snippet") in the
// internal vault "__snippets__". No state of its own: every call works on the vault under its
// lock. While the vault is locked the list is empty and the other commands refuse.
//
//   snippet_list    ()                                          -> Snippet[]
//   snippet_create  { name, command, description?, tags }       -> Snippet
//   snippet_update  { snippet: Snippet }                        -> Snippet
//   snippet_delete  { snippetId }                               -> null
//   snippet_scan    { command }                                 -> SnippetScan
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/describe/class.hpp>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "guard/danger.hpp"
#include "identity/vault_state.hpp"
#include "records/traits.hpp"

namespace quorv::ipc::snippet_cmd {

inline constexpr std::string_view kSnippetsVault = "__snippets__";
inline constexpr std::string_view kSnippetCategory = "snippet";  // stored as "custom:snippet"

// One saved command; the stored payload and the page's form are the same JSON.
struct Snippet {
    std::string id;
    std::string name;
    std::string command;
    std::optional<std::string> description;
    std::vector<std::string> tags;
    bool operator==(const Snippet&) const = default;
};
BOOST_DESCRIBE_STRUCT(Snippet, (), (id, name, command, description, tags))

struct SnippetCreateArgs {
    std::string name;
    std::string command;
    std::optional<std::string> description;
    std::vector<std::string> tags;
};
BOOST_DESCRIBE_STRUCT(SnippetCreateArgs, (), (name, command, description, tags))

struct SnippetUpdateArgs {
    Snippet snippet;
};
BOOST_DESCRIBE_STRUCT(SnippetUpdateArgs, (), (snippet))

struct SnippetDeleteArgs {
    std::string snippetId;
};
BOOST_DESCRIBE_STRUCT(SnippetDeleteArgs, (), (snippetId))

struct SnippetScanArgs {
    std::string command;
};
BOOST_DESCRIBE_STRUCT(SnippetScanArgs, (), (command))

// The command guard's reading of a snippet's text, and whether the page asks before typing it.
struct SnippetScan {
    guard::DangerLevel danger = guard::DangerLevel::benign;
    std::optional<std::string> reason;  // the guard's reason; absent when benign
    // What runs can be told from the text alone: no expansion, substitution, glob, history, eval
    // or function definition, and no control character but the line feed (the terminal would act
    // on it as a key: a tab completes, a carriage return or Ctrl-O runs the line).
    bool resolved = true;
    // Typed only once the user agrees: destructive, unknown (the guard cannot tell what it does),
    // or not resolved.
    bool ask = false;
    bool operator==(const SnippetScan&) const = default;
};
BOOST_DESCRIBE_STRUCT(SnippetScan, (), (danger, reason, resolved, ask))

// The longest text the scan reads; a longer one is refused with a sentence.
inline constexpr std::size_t kMaxScannedBytes = 64 * 1024;

template <class T>
using Task = boost::asio::awaitable<Result<T>>;

Task<std::vector<Snippet>> snippet_list(identity::VaultState& vault);
Task<Snippet> snippet_create(identity::VaultState& vault, SnippetCreateArgs& args);
Task<Snippet> snippet_update(identity::VaultState& vault, SnippetUpdateArgs& args);
Task<void> snippet_delete(identity::VaultState& vault, SnippetDeleteArgs& args);
Result<SnippetScan> snippet_scan(SnippetScanArgs& args);

}  // namespace quorv::ipc::snippet_cmd

template <>
struct quorv::records::record_traits<quorv::ipc::snippet_cmd::Snippet> {
    static constexpr std::string_view name = "Snippet";
    static constexpr std::string_view omit_empty[] = {"description"};
    static constexpr std::string_view defaults[] = {"tags"};
};

template <>
struct quorv::records::record_traits<quorv::ipc::snippet_cmd::SnippetScan> {
    static constexpr std::string_view name = "SnippetScan";
};
