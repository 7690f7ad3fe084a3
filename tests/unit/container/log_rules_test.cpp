// Saved log rules: the records as stored (tags, null labels, members in order), the check before
// saving (kept as sent), which rules apply to a target and in what order, template paths, labels,
// host generalisation, and remembering or forgetting a rule.
#include "container/log_rules.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "records/records.hpp"

namespace quorv::container {
namespace {

using records::LogRule;
using records::LogScope;
using Paths = std::vector<std::string>;
namespace scope = records::log_scope;

// Takes saved rules through their life in memory: to JSON and back, the check of a whole list, the
// choices offered for one target, and changes to the list. A rule joins a scope, its paths and an
// optional label; a LogTarget carries the names that scopes are matched against and templates are
// filled from. Two functions mirror each other: generalise_host_paths writes {service} into a
// path, and expand_rule_path puts the target's name back. remember_rule and forget_rule change the
// caller's vector in place.
TEST(LogRuleRecords, AreWrittenTagFirstWithNullLabelsAndReadWithTheTagAnywhere) {
    // The container rule holds a leading blank and a repeat on purpose: storing must not trim or
    // merge paths.
    const records::LogSources sources{
        "host-1",
        {LogRule{scope::Service{"shop", "web"}, {"/var/log/web.log"}, std::nullopt},
         LogRule{scope::Container{"db"}, {" /a.log", "/a.log"}, "Database"},
         LogRule{scope::PodContainer{"prod", "api"}, {"/x"}, std::nullopt},
         LogRule{scope::Host{}, {"/var/log/{service}.log"}, std::nullopt}}};
    const std::string json = records::to_json(sources);
    // The whole text is compared, so the order of members counts, and a missing label must be
    // written as null, not left out.
    EXPECT_EQ(
        json,
        R"({"owner":"host-1","rules":[)"
        R"({"scope":{"kind":"service","project":"shop","service":"web"},"paths":["/var/log/web.log"],"label":null},)"
        R"({"scope":{"kind":"container","name":"db"},"paths":[" /a.log","/a.log"],"label":"Database"},)"
        R"({"scope":{"kind":"podContainer","namespace":"prod","container":"api"},"paths":["/x"],"label":null},)"
        R"({"scope":{"kind":"host"},"paths":["/var/log/{service}.log"],"label":null}]})");
    auto back = records::from_json<records::LogSources>(json);
    ASSERT_TRUE(back.ok()) << back.message();
    EXPECT_EQ(*back, sources);

    // Here name and an unknown member come before kind, so the reader cannot rely on seeing the
    // tag before the fields it decides about. The absent label reads as no label.
    auto tag_last =
        records::from_json<LogRule>(R"({"paths":["/a"],"scope":{"name":"c","extra":1,"kind":"container"}})");
    ASSERT_TRUE(tag_last.ok()) << tag_last.message();
    EXPECT_EQ(*tag_last, (LogRule{scope::Container{"c"}, {"/a"}, std::nullopt}));
    // A host scope has no fields, so the name is passed over. Empty paths are readable too; it is
    // check_log_rules that refuses them.
    auto host =
        records::from_json<LogRule>(R"({"scope":{"kind":"host","name":"ignored"},"paths":[],"label":"x"})");
    ASSERT_TRUE(host.ok()) << host.message();
    EXPECT_EQ(*host, (LogRule{scope::Host{}, {}, "x"}));

    // The four refusals are an unknown kind, no kind, a service scope without its service, and a
    // rule without paths. None of them falls back to a default.
    EXPECT_FALSE(records::from_json<LogRule>(R"({"scope":{"kind":"pod"},"paths":[]})").ok());
    EXPECT_FALSE(records::from_json<LogRule>(R"({"scope":{"name":"c"},"paths":[]})").ok());
    EXPECT_FALSE(
        records::from_json<LogRule>(R"({"scope":{"kind":"service","project":"p"},"paths":[]})").ok());
    EXPECT_FALSE(records::from_json<LogRule>(R"({"scope":{"kind":"host"}})").ok());
}

TEST(CheckLogRules, TwoHundredRulesWithUsablePathsPass) {
    const LogRule good{scope::Host{}, {" /var/log/a.log"}, std::nullopt};
    // The limit of 200 is inclusive. The rules are all equal, so the check does not object to
    // repeats.
    EXPECT_TRUE(check_log_rules(std::vector<LogRule>(200, good)).ok());
    // No rules at all is a valid list, unlike a rule without paths.
    EXPECT_TRUE(check_log_rules({}).ok());
    struct Case {
        std::vector<LogRule> rules;
        std::string error;
    };
    Paths nine;
    for (int i = 0; i < 9; ++i) nine.push_back("/l/" + std::to_string(i));
    // The texts are those of check_file_paths, applied to one rule after another. The last case
    // has two bad rules, and the message is that of the earlier one.
    const std::vector<Case> cases{
        {std::vector<LogRule>(201, good), "Too many saved log sources"},
        {{good, LogRule{scope::Host{}, {}, std::nullopt}}, "Choose at least one file"},
        {{LogRule{scope::Host{}, {" ", ""}, std::nullopt}}, "Choose at least one file"},
        {{LogRule{scope::Host{}, nine, std::nullopt}}, "Follow at most 8 files at once"},
        {{good, LogRule{scope::Host{}, {"x.log"}, std::nullopt}, LogRule{scope::Host{}, {}, std::nullopt}},
         "x.log: give the full path inside the container, starting with /"},
    };
    for (const auto& c : cases) {
        const auto checked = check_log_rules(c.rules);
        ASSERT_FALSE(checked.ok()) << c.error;
        EXPECT_EQ(checked.message(), c.error);
    }
}

TEST(LogChoices, ApplyingRulesInOrderExpandedAndOfferedOnce) {
    // The list order is mixed on purpose: a host rule stands first, yet it must be offered after
    // the container and service rules. The /never paths belong to scopes that do not match the
    // compose target.
    const std::vector<LogRule> rules{
        {scope::Host{}, {"/var/log/{service}/out.log"}, std::nullopt},
        {scope::Service{"shop", "web"}, {"/srv/{project}/{service}.log", "/srv/b.log"}, std::nullopt},
        {scope::Container{"shop-web-1"}, {"/c/{container}.log"}, "Mine"},
        {scope::Container{"other"}, {"/never"}, std::nullopt},
        {scope::Service{"shop", "db"}, {"/never"}, std::nullopt},
        {scope::PodContainer{"prod", "web"}, {"/never"}, std::nullopt},
        {scope::Host{}, {"/c/shop-web-1.log"}, std::nullopt},  // the same files as the container rule
        {scope::Host{}, {"/a/1.log", "/b/2.log", "/c/3.log"}, std::nullopt},
    };
    // The fields are, in order, the container's name, the compose project and service, then the
    // pod's namespace and container.
    const LogTarget compose{"shop-web-1", "shop", "web", std::nullopt, std::nullopt};
    // The container rule expands to /c/shop-web-1.log, the same list as a later host rule, so it
    // is offered once under the label "Mine". Without a label the file names make one: two are
    // joined with a plus, and of three the first is named and the rest counted.
    const std::vector<LogChoice> expected{
        {"Mine", {"/c/shop-web-1.log"}},
        {"web.log + b.log", {"/srv/shop/web.log", "/srv/b.log"}},
        {"out.log", {"/var/log/web/out.log"}},
        {"1.log + 2 more", {"/a/1.log", "/b/2.log", "/c/3.log"}},
    };
    EXPECT_EQ(log_choices(rules, compose), expected);

    const LogTarget pod{"api-7f9", std::nullopt, std::nullopt, "prod", "web"};
    const std::vector<LogChoice> pod_choices = log_choices(rules, pod);
    // One pod rule and three host rules apply. The /c/shop-web-1.log host rule counts this time,
    // since no container rule gives the same files for this target.
    ASSERT_EQ(pod_choices.size(), 4U);
    EXPECT_EQ(pod_choices[0], (LogChoice{"never", {"/never"}}));
    // In a pod {service} is filled with the pod's container name, here web.
    EXPECT_EQ(pod_choices[1], (LogChoice{"out.log", {"/var/log/web/out.log"}}));
}

TEST(LogChoices, TemplatesFillInTheTargetsNames) {
    const LogTarget plain{"box", std::nullopt, std::nullopt, std::nullopt, std::nullopt};
    const LogTarget pod{"pod-1", std::nullopt, std::nullopt, "ns", "app"};
    struct Case {
        std::string path;
        LogTarget target;
        std::string expanded;
    };
    // Without a service {service} becomes the container's name, box. For a pod {container} is app
    // and not pod-1, and the missing project becomes empty text. Unknown or unclosed names stay as
    // written, and in {{container}} only the inner pair is replaced, which leaves {app}.
    const std::vector<Case> cases{
        {"/l/{service}/{container}.log", plain, "/l/box/box.log"},
        {"/l/{service}-{namespace}-{project}.log", pod, "/l/app-ns-.log"},
        {"/l/{other}/{service", plain, "/l/{other}/{service"},
        {"/l/{{container}}", pod, "/l/{app}"},
    };
    for (const auto& c : cases) EXPECT_EQ(expand_rule_path(c.path, c.target), c.expanded) << c.path;
}

TEST(LogRules, HostRulesAreGeneralisedAndRememberingReplacesTheSameRule) {
    const LogTarget compose{"shop-web-1", "shop", "web", std::nullopt, std::nullopt};
    // Both places where the service name stands are replaced, the directory and the file name; a
    // path without it is kept.
    EXPECT_EQ(generalise_host_paths({"/var/log/web/web.log", "/x"}, compose),
              (Paths{"/var/log/{service}/{service}.log", "/x"}));
    const LogTarget short_name{"a", std::nullopt, std::nullopt, std::nullopt, std::nullopt};
    // A one-letter name is not generalised; replaced wherever it occurs, it would also hit the a
    // in /var.
    EXPECT_EQ(generalise_host_paths({"/var/log/a.log"}, short_name), (Paths{"/var/log/a.log"}));
    const LogTarget container{"nginx", std::nullopt, std::nullopt, std::nullopt, std::nullopt};
    // With no service the container's name takes its place, which matches how {service} is filled
    // in for such a target.
    EXPECT_EQ(generalise_host_paths({"/var/log/nginx/access.log"}, container),
              (Paths{"/var/log/{service}/access.log"}));

    std::vector<LogRule> rules{{scope::Container{"a"}, {"/1"}, std::nullopt},
                               {scope::Host{}, {"/2"}, std::nullopt}};
    // Scope and paths together identify a rule. This one matches the first entry, so only its
    // label changes and it keeps its place; the next call has other paths and is added at the end.
    remember_rule(rules, {scope::Container{"a"}, {"/1"}, "Named"});
    remember_rule(rules, {scope::Container{"a"}, {"/3"}, std::nullopt});
    const std::vector<LogRule> remembered{{scope::Container{"a"}, {"/1"}, "Named"},
                                          {scope::Host{}, {"/2"}, std::nullopt},
                                          {scope::Container{"a"}, {"/3"}, std::nullopt}};
    EXPECT_EQ(rules, remembered);
    // The label plays no part in forgetting: the rule named "Named" is found by scope and paths
    // alone.
    EXPECT_TRUE(forget_rule(rules, scope::Container{"a"}, {"/1"}));
    // The path /2 is saved, but under the host scope, so nothing is removed and the result is
    // false.
    EXPECT_FALSE(forget_rule(rules, scope::Container{"b"}, {"/2"}));
    EXPECT_EQ(rules.size(), 2U);
    EXPECT_EQ(choice_label(std::nullopt, {"/a/x.log"}), "x.log");
    // An empty label counts as none, so the file name is shown instead of a blank.
    EXPECT_EQ(choice_label("", {"/a/x.log"}), "x.log");
}

}  // namespace
}  // namespace quorv::container
