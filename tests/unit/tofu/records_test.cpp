// The project record and its elements: what the stored text and the command arguments read as,
// their refusals with the reader's sentences, and what is written back (every key, in order).
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>

#include <string>
#include <vector>

#include "records/records.hpp"
#include "tofu/project/project_record.hpp"

namespace quorv::tofu {
namespace {

namespace json = boost::json;

// The keys of a project that have no default, without the braces and with no comma at the end.
// They stand in the order the writer uses, so the same text can open both an input and the
// expected output.
constexpr const char* kHead =
    R"("id":"p1","name":"web","path":"/srv/web","description":"","createdAt":"2024-05-01T10:00:00Z",)"
    R"("lastOpenedAt":"2024-05-01T10:00:00Z")";

// Since kHead ends without a comma, a non-empty more has to begin with one: ,"providers":null
// gives {...,"providers":null}. With the default argument the result is the smallest text that
// reads as a project.
std::string project_text(const std::string& more = "") {
    return std::string("{") + kHead + more + "}";
}

// A text that reads as a project and what it is written back as.
struct RoundTrip {
    std::string text;
    // Compared character by character, so key order, spacing and number forms all count.
    std::string written;
};

TEST(TofuRecords, ProjectsReadWithTheirDefaultsAndWriteEveryKey) {
    // What follows kHead when nothing else was given: lists become [], and the three optional
    // members become null. It carries the closing brace, so expected texts are kHead plus this,
    // with no brace added.
    const std::string empty_tail =
        R"(,"providers":[],"variables":[],"environments":[],"activeEnvironment":null,"resources":[],)"
        R"("outputs":[],"backend":null,"dataSources":[],"locals":[],"modules":[],"encryption":null})";
    // Keys inside a fields map come back sorted, whatever order they were read in: f, i, t, s, n,
    // a, o is written as a, f, i, n, o, s, t. Record keys keep their fixed order instead. In the
    // array forms the position picks the member, so ["port","number","The port"] fills name,
    // varType and description, and leaves defaultValue at null and sensitive at false.
    const std::vector<RoundTrip> cases = {
        // Only the required keys, unknown keys skipped and gone.
        {project_text(R"(,"color":{"a":[1,2,{"b":null}]})"), std::string("{") + kHead + empty_tail},
        // A null activeEnvironment, backend and encryption read like absent ones.
        {project_text(R"(,"activeEnvironment":null,"backend":null,"encryption":null)"),
         std::string("{") + kHead + empty_tail},
        // Map values keep their kinds: 1.0 stays 1.0, an integer stays an integer.
        {project_text(R"(,"providers":[{"providerId":"aws","source":"hashicorp/aws","version":"",)"
                      R"("fields":{"f":1.0,"i":2,"t":true,"s":"x","n":null,"a":[1],"o":{"k":"v"}}}])"),
         std::string("{") + kHead +
             R"(,"providers":[{"providerId":"aws","source":"hashicorp/aws","version":"","fields":{"a":[1],"f":1.0,"i":2,)"
             R"("n":null,"o":{"k":"v"},"s":"x","t":true}}],"variables":[],"environments":[],"activeEnvironment":null,)"
             R"("resources":[],"outputs":[],"backend":null,"dataSources":[],"locals":[],"modules":[],"encryption":null})"},
        // The array forms of the elements, defaults taken past their end.
        {project_text(
             R"(,"locals":[["region","var.region"]],"outputs":[["ip","aws_instance.web.public_ip"]],)"
             R"("variables":[["port","number","The port"]],"encryption":[true,"s3cret"])"),
         std::string("{") + kHead +
             R"(,"providers":[],"variables":[{"name":"port","varType":"number","description":"The port",)"
             R"("defaultValue":null,"sensitive":false}],"environments":[],"activeEnvironment":null,"resources":[],)"
             R"("outputs":[{"name":"ip","value":"aws_instance.web.public_ip","description":"","sensitive":false}],)"
             R"("backend":null,"dataSources":[],"locals":[{"name":"region","expression":"var.region"}],"modules":[],)"
             R"("encryption":{"enabled":true,"passphrase":"s3cret"}})"},
        // An empty default stays a default of its own; a varType of one key with null is that type.
        {project_text(
             R"(,"variables":[{"name":"v","varType":{"bool":null},"description":"","defaultValue":""}])"),
         std::string("{") + kHead +
             R"(,"providers":[],"variables":[{"name":"v","varType":"bool","description":"","defaultValue":"",)"
             R"("sensitive":false}],"environments":[],"activeEnvironment":null,"resources":[],"outputs":[],)"
             R"("backend":null,"dataSources":[],"locals":[],"modules":[],"encryption":null})"},
    };
    for (const RoundTrip& c : cases) {
        Result<TofuProject> read = records::from_json<TofuProject>(c.text);
        // The assertion leaves the test at the first text that does not read, because the next
        // line dereferences the result.
        ASSERT_TRUE(read.ok()) << c.text << "\n" << read.message();
        EXPECT_EQ(records::to_json(*read), c.written) << c.text;
    }
}

// Each text breaks one rule of the reader. Together they mark the line between an absent key,
// which may have a default, and a key given as null, which is refused unless the member is
// optional.
TEST(TofuRecords, StoredTextsThatDoNotReadSayWhyAndWhere) {
    struct Case {
        std::string text;
        // Only the beginning of the message, so most cases can leave out the position that follows
        // it.
        std::string error;
    };
    // Some pairs are easy to confuse. A resource without fields is a missing field, while
    // "fields":null is a wrong type. An output given as ["only"] is too short because value has no
    // default, though two elements are enough. An absent sensitive reads as false, yet null is
    // refused. With several keys missing, as in {}, the first one is named, here at column 2, the
    // closing brace.
    const std::vector<Case> cases = {
        {"{}", "missing field `id` at line 1 column 2"},
        {R"({"id":"p","name":"n","path":"/p","createdAt":"t","lastOpenedAt":"t"})",
         "missing field `description`"},
        {project_text(R"(,"id":"again")"), "duplicate field `id`"},
        {project_text(R"(,"variables":[{"name":"v","varType":"String","description":""}])"),
         "unknown variant `String`, expected one of `string`, `number`, `bool`, `list`, `map`"},
        {project_text(R"(,"variables":[{"name":"v","varType":"string","description":"","sensitive":null}])"),
         "invalid type: null, expected a boolean"},
        {project_text(R"(,"environments":[{"name":"prod","values":{"port":2}}])"),
         "invalid type: integer `2`, expected a string"},
        {project_text(R"(,"providers":null)"), "invalid type: null, expected a sequence"},
        {project_text(R"(,"resources":[{"id":"r","resourceType":"t","logicalName":"n","providerId":"p"}])"),
         "missing field `fields`"},
        {project_text(
             R"(,"resources":[{"id":"r","resourceType":"t","logicalName":"n","providerId":"p","fields":null}])"),
         "invalid type: null, expected a map"},
        {project_text(R"(,"outputs":[{"name":"o","value":"v","description":null}])"),
         "invalid type: null, expected a string"},
        {project_text(R"(,"outputs":[["only"]])"),
         "invalid length 1, expected struct TofuOutput with 4 elements"},
        {project_text(R"(,"encryption":[true])"),
         "invalid length 1, expected struct TofuEncryptionConfig with 2 elements"},
        {project_text(R"(,"encryption":{})"), "missing field `enabled`"},
        {project_text(R"(,"encryption":{"enabled":true})"), "missing field `passphrase`"},
        {project_text(
             R"(,"dataSources":[{"id":"d","dataType":"t","logicalName":"n","providerId":"p","fields":{}},5])"),
         "invalid type: integer `5`, expected struct TofuDataSource"},
        {project_text(R"(,"backend":{})"), "missing field `backendType`"},
        {project_text() + " x", "trailing characters"},
    };
    for (const Case& c : cases) {
        Result<TofuProject> read = records::from_json<TofuProject>(c.text);
        // A result that did read has no message to compare, so the test stops here in that case.
        ASSERT_FALSE(read.ok()) << c.text;
        EXPECT_TRUE(read.message().starts_with(c.error)) << c.text << "\n" << read.message();
        // Holds for every case, also those whose expected text names no position: an error from
        // stored text has to tell where it happened.
        EXPECT_NE(read.message().find(" at line "), std::string::npos) << read.message();
    }
}

// from_value works on JSON that is already parsed, so there is no line or column to report. The
// messages are therefore compared whole, not by their beginning as for stored texts.
TEST(TofuRecords, ArgumentValuesReadWithoutPositions) {
    // The encryption argument of the section command: members by name, others ignored.
    struct Case {
        std::string value;
        std::string error;  // empty: it reads
    };
    // The types are strict: "true" is not taken as a boolean, nor 5 as a passphrase. An empty
    // passphrase is accepted, and a string where the record should be is reported with the name of
    // the struct.
    const std::vector<Case> cases = {
        {R"({"enabled":true,"passphrase":"","extra":1})", ""},
        {R"({"passphrase":"x"})", "missing field `enabled`"},
        {R"({"enabled":"true","passphrase":"x"})", "invalid type: string \"true\", expected a boolean"},
        {R"({"enabled":true,"passphrase":5})", "invalid type: integer `5`, expected a string"},
        {R"([true])", "invalid length 1, expected struct TofuEncryptionConfig with 2 elements"},
        {R"("on")", "invalid type: string \"on\", expected struct TofuEncryptionConfig"},
    };
    for (const Case& c : cases) {
        // json::parse throws on malformed text, so each value here has to be valid JSON even when
        // the record is meant to be refused.
        Result<TofuEncryptionConfig> read = records::from_value<TofuEncryptionConfig>(json::parse(c.value));
        // The checks in this branch are fixed to enabled true and an empty passphrase, so another
        // case that reads needs these same values.
        if (c.error.empty()) {
            ASSERT_TRUE(read.ok()) << c.value << "\n" << read.message();
            EXPECT_TRUE(read->enabled);
            EXPECT_EQ(read->passphrase, "");
            continue;
        }
        ASSERT_FALSE(read.ok()) << c.value;
        EXPECT_EQ(read.message(), c.error) << c.value;
    }
    // A resource of six elements is one too many.
    Result<TofuResourceConfig> long_form =
        records::from_value<TofuResourceConfig>(json::parse(R"(["r","t","n","p",{},"extra"])"));
    // Five elements fill the resource, with {} as its fields, and "extra" is the sixth. An array
    // that is too long gets a different ending from one that is too short, without the struct's
    // name.
    ASSERT_FALSE(long_form.ok());
    EXPECT_EQ(long_form.message(), "invalid length 6, expected fewer elements in array");
}

}  // namespace
}  // namespace quorv::tofu
