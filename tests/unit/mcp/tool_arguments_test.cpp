// Tool arguments held to each tool's input schema, as tools/list shows it: the sentence names the
// member that does not fit.
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>

#include <optional>
#include <string>

#include "mcp/tool_arguments.hpp"
#include "mcp/tools.hpp"

namespace quorv::mcp {
namespace {

namespace json = boost::json;

// One call's arguments and the answer expected for them; no problem means that the arguments fit
// the schema.
struct ArgumentCase {
    McpTool tool;
    const char* arguments;  // JSON text; null: the call gave none
    std::optional<std::string> problem;
};

// Absent arguments count as an empty object: list_sessions accepts them, while describe_session
// reports its missing sessionId. A number with a zero fraction passes as an integer, so 60.0 fits
// and 2.5 does not. A wrong type, a value below 1 and one above 500 all give the same sentence for
// `lines`.
TEST(ToolArguments, HeldToTheToolsSchema) {
    const std::string read = "Invalid arguments for `read_output`: ";
    const std::string send = "Invalid arguments for `send_input`: ";
    // Every rejected case breaks one rule, so the expected sentence does not depend on the order
    // in which the members are checked.
    const ArgumentCase cases[] = {
        {McpTool::list_sessions, nullptr, std::nullopt},
        {McpTool::list_sessions, "{}", std::nullopt},
        {McpTool::list_sessions, R"({"all":true})",
         "Invalid arguments for `list_sessions`: `all` is not an argument of this tool."},
        {McpTool::describe_session, nullptr,
         "Invalid arguments for `describe_session`: `sessionId` is required."},
        {McpTool::describe_session, R"({"sessionId":7})",
         "Invalid arguments for `describe_session`: `sessionId` must be a string."},
        {McpTool::read_output, R"({"sessionId":"t","lines":60})", std::nullopt},
        {McpTool::read_output, R"({"sessionId":"t","lines":60.0})", std::nullopt},
        {McpTool::read_output, R"({"sessionId":"t","lines":"10"})",
         read + "`lines` must be an integer from 1 to 500."},
        {McpTool::read_output, R"({"sessionId":"t","lines":-5})",
         read + "`lines` must be an integer from 1 to 500."},
        {McpTool::read_output, R"({"sessionId":"t","lines":501})",
         read + "`lines` must be an integer from 1 to 500."},
        {McpTool::read_output, R"({"sessionId":"t","lines":2.5})",
         read + "`lines` must be an integer from 1 to 500."},
        {McpTool::read_output, R"([1,2])", read + "`arguments` must be an object."},
        {McpTool::send_input, R"({"sessionId":"t","command":"ls","rationale":"look at it"})", std::nullopt},
        {McpTool::send_input,
         R"({"sessionId":"t","command":"ls","rationale":"look","references":["man ls"],"rollback":"none"})",
         std::nullopt},
        {McpTool::send_input, R"({"sessionId":"t","rationale":"look"})", send + "`command` is required."},
        {McpTool::send_input, R"({"sessionId":"t","command":["ls"],"rationale":"look"})",
         send + "`command` must be a string."},
        {McpTool::send_input,
         R"({"sessionId":"t","command":"ls","rationale":"look","references":["man",1,null]})",
         send + "`references` must be an array of strings."},
        {McpTool::send_input, R"({"sessionId":"t","command":"ls","rationale":"look","rollback":5})",
         send + "`rollback` must be a string."},
        {McpTool::send_input, R"({"sessionId":"t","command":"ls","rationale":"look","force":true})",
         send + "`force` is not an argument of this tool."},
    };
    for (const ArgumentCase& c : cases) {
        // All cases share one expectation, so the trace is what tells which tool and arguments
        // failed.
        SCOPED_TRACE(std::string(tool_name(c.tool)) + " " + (c.arguments ? c.arguments : "(none)"));
        // The parsed value must live until the call below, which gets a pointer to it. An empty
        // optional becomes a null pointer, which keeps "no arguments given" apart from a JSON
        // null.
        std::optional<json::value> given;
        if (c.arguments) given = json::parse(c.arguments);
        // The schema comes from the same function for every tool, so a changed limit or member
        // there shows up here as a changed sentence.
        EXPECT_EQ(argument_problem(tool_name(c.tool), tool_input_schema(c.tool), given ? &*given : nullptr),
                  c.problem);
    }
}

}  // namespace
}  // namespace quorv::mcp
