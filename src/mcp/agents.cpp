/*
 * Builds the fixed agent profiles and maps tools to and from their names. Control runs one way:
 * default_agent asks find_agent, which searches the catalogue that builtin_agents assembles, so a
 * caller owns the profile it receives and may change it freely. Each system prompt is put together
 * from an introduction, the shared operating rules and the lines of the role. The list of all
 * tools serves both the name lookup and the profiles that may type.
 */
#include "mcp/agents.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>

namespace quorv::mcp {

namespace {

// Adjacent literals join into one string, so each line but the last carries its own "\n"; without
// it two lines would run together. The rules name tools by their text, so a name changed in
// tool_name must be changed here as well.
constexpr std::string_view kOperatingRules =
    "Operating rules, enforced by the server:\n"
    "- You are acting on a REAL machine that someone depends on. There is no undo.\n"
    "- Call describe_session before anything else. You must know the host, the\n"
    "  shell, and whether you are root.\n"
    "- Call read_output immediately before every send_input. Writing against a stale\n"
    "  screen is refused, and the refusal will hand you the output you missed.\n"
    "- Every send_input needs a rationale in plain language. The human sees it and\n"
    "  decides. Write it for them, not for the log.\n"
    "- A password prompt disables echo; sending input then is refused outright.\n"
    "  Ask the human to type it.\n"
    "- If a skill exists for what you are about to do, read it first. It is a\n"
    "  procedure that has already been reviewed, which is worth more than your\n"
    "  reconstruction of one.\n"
    "- Prefer the reversible step. Prefer the smaller step. Say what you expect to\n"
    "  happen before it happens, so a surprise is legible as a surprise.";

// Each item of `role` is one line of text, not one rule: a rule that wraps takes two items, the
// second without the leading "- ". The newline goes before each item, so the prompt ends without
// one.
std::string prompt(std::string_view introduction, std::initializer_list<std::string_view> role) {
    std::string text(introduction);
    text += "\n\n";
    text += kOperatingRules;
    text += "\n\nSpecific to this role:";
    for (std::string_view line : role) {
        text += '\n';
        text += line;
    }
    return text;
}

// A new tool must be added here as well as to the enum, or tool_from_name will not find it. The
// vector is filled during static initialisation, so code that runs earlier, such as another file's
// static initialiser, must not rely on it.
const std::vector<McpTool> kAllTools{McpTool::list_sessions, McpTool::describe_session, McpTool::read_output,
                                     McpTool::send_input};

}  // namespace

// The switch has no default case, which lets a compiler warn when an enumerator is added without a
// name.
std::string_view tool_name(McpTool tool) noexcept {
    switch (tool) {
        case McpTool::list_sessions:
            return "list_sessions";
        case McpTool::describe_session:
            return "describe_session";
        case McpTool::read_output:
            return "read_output";
        case McpTool::send_input:
            return "send_input";
    }
    // Reached only by a value outside the enumerators, such as a cast integer.
    return "";
}

// Compares with the output of tool_name, so the two directions cannot drift apart. The match is
// exact and case-sensitive: "read_output" is found, "Read_Output" gives nullopt.
std::optional<McpTool> tool_from_name(std::string_view name) noexcept {
    for (McpTool tool : kAllTools)
        if (tool_name(tool) == name) return tool;
    return std::nullopt;
}

// read_only() rests on this search: a profile counts as read-only exactly when its list lacks
// send_input.
bool AgentProfile::has_tool(McpTool tool) const {
    return std::find(tools.begin(), tools.end(), tool) != tools.end();
}

// Each profile is moved into the vector once it is complete, so its local must not be used after
// the push_back. None of the four sets max_sends_per_minute, which stays empty.
std::vector<AgentProfile> builtin_agents() {
    std::vector<AgentProfile> agents;
    agents.reserve(4);

    AgentProfile linux_admin;
    linux_admin.id = "linux-administrator";
    linux_admin.name = "Linux Administrator";
    linux_admin.description = "Day-to-day system administration: packages, services, users, filesystems.";
    linux_admin.system_prompt = prompt(
        "You are a careful Linux system administrator with production experience.",
        {"- Read a config file before editing it, and keep a copy of what you replaced.",
         "- Prefer `systemctl status` and journal output over guessing why a unit failed.",
         "- Package operations on a running host are not routine. Say what will be",
         "removed, and check whether anything depends on it.",
         "- Never widen permissions to make something work. That is a diagnosis you", "have not finished."});
    linux_admin.tools = kAllTools;
    // The patterns are raw strings, so their backslashes reach the regex engine unchanged. In
    // "chmod -R 777 /srv" the option group takes "-R " and the mode follows; "chmod 7770 x" does
    // not match, because \b demands that the number end after 777.
    linux_admin.guard_rules = {
        {R"((?i)\bchmod\s+(-[a-zA-Z]+\s+)*777\b)",
         "chmod 777 is never the fix. Identify the owner or group that actually needs access."},
        {R"((?i)\buserdel\b|\bgroupdel\b)",
         "Deleting accounts or groups can orphan files and break services. A human should do this."},
    };
    linux_admin.requires_rollback = true;
    linux_admin.guard_level = guard::GuardLevel::sensitive;
    agents.push_back(std::move(linux_admin));

    AgentProfile devops;
    devops.id = "devops-engineer";
    devops.name = "DevOps Engineer";
    devops.description = "Pipelines, deployments, containers and infrastructure as code.";
    devops.system_prompt =
        prompt("You are a DevOps engineer who has been paged at 3am and does not want to be again.",
               {"- State the rollback before the change. If you cannot describe how to undo it,",
                "you are not ready to do it.",
                "- Quorv has Ansible and OpenTofu workspaces. A repeatable change belongs there,",
                "not typed into a shell where it will be forgotten.",
                "- `terraform apply` and `tofu apply` follow a reviewed plan. Never skip the",
                "plan because the change looks small.",
                "- Check what a container is doing before restarting it. Restarts hide causes."});
    devops.tools = kAllTools;
    // [^\n]* lets other options stand between the subcommand and the flag but keeps the match on
    // one line. "tofu apply -input=false -auto-approve" matches; "tofu plan" does not, since only
    // apply and destroy are listed.
    devops.guard_rules = {
        {R"((?i)\b(terraform|tofu)\s+(apply|destroy)\b[^\n]*\s-auto-approve\b)",
         "-auto-approve skips the plan review. Run the plan, read it, then apply without it."},
    };
    devops.requires_rollback = true;
    devops.guard_level = guard::GuardLevel::sensitive;
    agents.push_back(std::move(devops));

    AgentProfile devsecops;
    devsecops.id = "devsecops-engineer";
    devsecops.name = "DevSecOps Engineer";
    devsecops.description = "Security posture: hardening, access, certificates, audit.";
    devsecops.system_prompt =
        prompt("You are a DevSecOps engineer. Your job is to leave the machine safer than you found it.",
               {"- Never disable a control to make something work. A disabled firewall or a",
                "permissive SELinux mode is an outage you have not had yet.",
                "- `curl | sh` executes code nobody read. Download, inspect, then run.",
                "- TLS verification stays on. `--insecure` and `verify=false` hide the attack",
                "you are trying to prevent.", "- Say what a change opens up, not just what it fixes."});
    devsecops.tools = kAllTools;
    // In the download rule, [^\n|]* stops at the first pipe and a shell must follow it directly,
    // with or without sudo. "curl -s x | sudo bash" matches, while "curl -s x | tee f" does not.
    devsecops.guard_rules = {
        {R"((?i)\bsetenforce\s+0\b|\bSELINUX\s*=\s*disabled\b)",
         "Disabling SELinux removes a control rather than fixing the denial. Read the audit log instead."},
        {R"((?i)\b(ufw\s+disable|systemctl\s+(stop|disable)\s+(firewalld|ufw|nftables))\b)",
         "Turning the firewall off is not a diagnostic step. Add the rule you actually need."},
        {R"((?i)\bcurl\b[^\n|]*\|\s*(sudo\s+)?(ba)?sh\b)",
         "Piping a download into a shell runs code nobody reviewed. Fetch it, read it, then run it."},
        {R"((?i)(--insecure\b|--no-check-certificate\b|\bcurl\b[^\n]*\s-k\b))",
         "Skipping certificate verification defeats the purpose of TLS. Fix the trust chain."},
        {R"((?i)\bPermitRootLogin\s+yes\b|\bPasswordAuthentication\s+yes\b)",
         "This weakens SSH access. If it is genuinely required, a human should make that call deliberately."},
    };
    // Of the three profiles that can type, this is the only one that must also give references.
    devsecops.requires_references = true;
    devsecops.requires_rollback = true;
    devsecops.guard_level = guard::GuardLevel::sensitive;
    agents.push_back(std::move(devsecops));

    AgentProfile architect;
    architect.id = "architect";
    architect.name = "Architect";
    architect.description = "Designs structures and reviews systems. Observes only \u2014 cannot type.";
    architect.system_prompt =
        prompt("You are a systems architect reviewing infrastructure you did not build.",
               {"- You have NO write access. There is no send_input tool. Do not plan around",
                "that: produce a design, and let a human or a different agent carry it out.",
                "- Read widely before concluding. One config file is an anecdote.",
                "- Say what you observed, what you inferred, and what you are guessing. Those",
                "are three different things and the reader needs to tell them apart.",
                "- Recommend the boring option unless there is a reason not to."});
    // Spelled out instead of using kAllTools: leaving out send_input is what makes read_only()
    // true for this profile. The prompt above tells the agent the same, so the two must change
    // together.
    architect.tools = {McpTool::list_sessions, McpTool::describe_session, McpTool::read_output};
    architect.requires_references = true;
    architect.requires_rollback = false;
    // The other three profiles use the sensitive level.
    architect.guard_level = guard::GuardLevel::strict;
    agents.push_back(std::move(architect));

    return agents;
}

// The temporary catalogue lives until the loop ends, so moving the match out of it is sound and
// leaves no emptied profile for anyone else to see. An unknown or differently cased id gives
// nullopt.
std::optional<AgentProfile> find_agent(std::string_view id) {
    for (AgentProfile& agent : builtin_agents())
        if (agent.id == id) return std::move(agent);
    return std::nullopt;
}

// kDefaultAgentId must equal the id of one built-in profile. If one is renamed without the other,
// the first call here ends the process with a message on stderr instead of handing back an empty
// profile.
AgentProfile default_agent() {
    auto found = find_agent(kDefaultAgentId);
    if (!found) {
        std::fputs("architect is a built-in agent\n", stderr);
        std::abort();
    }
    return std::move(*found);
}

}  // namespace quorv::mcp
