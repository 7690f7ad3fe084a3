// An object's document both ways: the server's JSON written as YAML (managedFields gone, the key
// order, strings quoted wherever a reader could take them for something else, numbers exact), and
// edited YAML read by the core schema (quoted scalars are strings, "on" and "yes" too), big
// integers exact, and the refusals: nesting, aliases that expand too far, repeated keys, the name
// and resourceVersion checks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "k8s/manifest_document.hpp"
#include "k8s/manifest_yaml.hpp"

namespace quorv::k8s {
namespace {

// Checks the path between a server's JSON and the YAML a user edits, with ManifestNode as the tree
// in the middle. parse_json_tree and read_yaml build the tree, order_manifest arranges its keys,
// and write_yaml and write_json turn it back into text. object_yaml and replacement_body are the
// two whole directions, tested on complete documents. This helper puts a refusal in angle
// brackets, which no JSON text starts with, so that one string can stand for either outcome in the
// tables.
std::string json_of_yaml(const std::string& yaml) {
    Result<ManifestNode> read = read_yaml(yaml);
    if (!read) return "<" + read.message() + ">";
    return write_json(*read);
}

TEST(ManifestYaml, WritesTheServersObjectInItsOrderWithoutManagedFields) {
    const std::string answer = R"({"metadata":{"uid":"u","name":"cfg","managedFields":[{"manager":"kubectl"}],
      "annotations":{"b":"2","a":"1"},"resourceVersion":"42","labels":{}},"kind":"ConfigMap",
      "data":{"z":"on","port":"8080","empty":"","multi":"line one\nline two\n","ratio":"1e3",
              "octal":"0o17","null":"null","yes":"yes","colon":"a: b","plain":"hello world"},
      "apiVersion":"v1","binaryData":{"big":12345678901234567890123,"f":1.50,"neg":-0.5e-7}})";
    Result<std::string> yaml = object_yaml(answer);
    ASSERT_TRUE(yaml.ok()) << yaml.message();
    // The keys apiVersion, kind and metadata come first, and the others follow in alphabetical
    // order, as do the keys inside each mapping. Keys are quoted by need just as values are, as
    // "null" and "yes" show. Numbers keep their digits, so 1.50 does not become 1.5 and the
    // 23-digit integer is not rounded.
    EXPECT_EQ(*yaml, R"(apiVersion: v1
kind: ConfigMap
metadata:
  annotations:
    a: "1"
    b: "2"
  labels: {}
  name: cfg
  resourceVersion: "42"
  uid: u
binaryData:
  big: 12345678901234567890123
  f: 1.50
  neg: -0.5e-7
data:
  colon: "a: b"
  empty: ""
  multi: |
    line one
    line two
  "null": "null"
  octal: "0o17"
  plain: hello world
  port: "8080"
  ratio: "1e3"
  "yes": "yes"
  z: "on"
)");
}

TEST(ManifestYaml, QuotesEveryStringAReaderCouldTakeForSomethingElse) {
    // The words, numbers and dates would change type if left plain, also for readers of older
    // YAML, where yes, on, 12:30, "<<" and "=" have meanings of their own. The others hold
    // indicators, blanks at an edge, line breaks or control characters. The bytes C2 85 are
    // U+0085, which older YAML counts as a line break.
    const std::vector<std::string> quoted = {
        "",         "true",       "False", "NULL",   "~",     "yes",    "No",        "on",          "OFF",
        "y",        "n",          "123",   "-1",     "+1",    "0x1F",   "1.5",       ".5",          ".inf",
        ".NaN",     "2024-05-01", "12:30", "- item", "a: b",  "a #b",   "#x",        "key:",        "*ref",
        "&a",       "!tag",       "|",     ">",      "'",     "\"",     "%x",        "@x",          "`x",
        "{a}",      "[a]",        ",",     "? x",    " lead", "trail ", "tab\there", "line\nbreak", "cr\r",
        "bell\x07", "\xC2\x85",   "<<",    "=",
    };
    for (const std::string& text : quoted) EXPECT_TRUE(yaml_needs_quotes(text)) << text;
    // These hold the same characters where they do no harm: a colon without a blank after it, a
    // '#' without a blank before it, and a boolean word that is only the start of a longer one.
    const std::vector<std::string> plain = {"hello",   "nginx:1.25", "app.kubernetes.io/name",
                                            "a-b_c",   "Sécurité",   "http://x/y?z=1",
                                            "on-call", "yes-man",    "a#b"};
    for (const std::string& text : plain) EXPECT_FALSE(yaml_needs_quotes(text)) << text;
}

TEST(ManifestYaml, ReadsPlainScalarsByTheCoreSchemaAndQuotedOnesAsStrings) {
    struct Case {
        std::string yaml;
        std::string json;
    };
    // Leading zeros stay decimal, so 007 is 7, while 0o17 is 1 * 8 + 7 = 15. The long hexadecimal
    // number is 2^80 - 1 and the negative one lies one below the 64-bit range, so integers cannot
    // pass through a machine type. Floats keep their spelling unless JSON lacks it, as with .5 and
    // "5.". An explicit tag overrides both the quotes and the look of a scalar, keys become
    // strings whatever their type, and an empty document after "---" is ignored.
    const std::vector<Case> cases = {
        {"a: 1", R"({"a":1})"},
        {"a: '1'", R"({"a":"1"})"},
        {"a: \"1\"", R"({"a":"1"})"},
        {"a: 007", R"({"a":7})"},
        {"a: +12", R"({"a":12})"},
        {"a: 0o17", R"({"a":15})"},
        {"a: 0x1F", R"({"a":31})"},
        {"a: 0xFFFFFFFFFFFFFFFFFFFF", R"({"a":1208925819614629174706175})"},
        {"a: 123456789012345678901234567890", R"({"a":123456789012345678901234567890})"},
        {"a: -9223372036854775809", R"({"a":-9223372036854775809})"},
        {"a: 1.5", R"({"a":1.5})"},
        {"a: .5", R"({"a":0.5})"},
        {"a: 5.", R"({"a":5})"},
        {"a: 1e3", R"({"a":1e3})"},
        {"a: -1.5E+10", R"({"a":-1.5E+10})"},
        {"a: on", R"({"a":"on"})"},
        {"a: yes", R"({"a":"yes"})"},
        {"a: Off", R"({"a":"Off"})"},
        {"a: true", R"({"a":true})"},
        {"a: TRUE", R"({"a":true})"},
        {"a: tRUE", R"({"a":"tRUE"})"},
        {"a: ~", R"({"a":null})"},
        {"a:", R"({"a":null})"},
        {"a: Null", R"({"a":null})"},
        {"a: 0b101", R"({"a":"0b101"})"},
        {"a: 1_000", R"({"a":"1_000"})"},
        {"a: 12:30", R"({"a":"12:30"})"},
        {"a: 2024-05-01", R"({"a":"2024-05-01"})"},
        {"a: !!str 12", R"({"a":"12"})"},
        {"a: !!int '12'", R"({"a":12})"},
        {"a: |\n  x\n  y\n", R"({"a":"x\ny\n"})"},
        {"1: a\ntrue: b\n~: c", R"({"1":"a","true":"b","null":"c"})"},
        {"a: &x {b: 1}\nc: *x", R"({"a":{"b":1},"c":{"b":1}})"},
        {"a: [1, 'two', {c: d}]", R"({"a":[1,"two",{"c":"d"}]})"},
        {"a: \"tab\\there \\u00e9\"", R"({"a":"tab\there é"})"},
        {"a: 1\n---\n", R"({"a":1})"},
    };
    for (const Case& c : cases) EXPECT_EQ(json_of_yaml(c.yaml), c.json) << c.yaml;
}

TEST(ManifestYaml, RefusesWhatHasNoJsonFormOrGoesTooFar) {
    struct Case {
        std::string yaml;
        std::string starts;
    };
    // Flow sequences nested 300 deep are well-formed YAML, so it is the depth that must be
    // refused.
    const std::string deep = std::string(300, '[') + std::string(300, ']');
    // Ten levels of ten aliases each: 10^10 nodes once expanded.
    std::string laughs = "a: &a [x, x, x, x, x, x, x, x, x, x]\n";
    // The first pass appends "b: &b [*a, *a, ...]" with ten aliases, and each later pass refers to
    // the line before it. An anchor has to be defined before its alias, which is why the lines go
    // upwards from a.
    for (char c = 'b'; c <= 'k'; ++c) {
        const char prev = static_cast<char>(c - 1);
        laughs += c;
        laughs += ": &";
        laughs += c;
        laughs += " [";
        for (int i = 0; i < 10; ++i) {
            laughs += i == 0 ? "*" : ", *";
            laughs += prev;
        }
        laughs += "]\n";
    }
    // Each sentence is a prefix, so a row may stop before the position. Where a position is given
    // it counts from one: in "a: .inf" the value starts at column 4. A second document is refused
    // here because it has content.
    const std::vector<Case> cases = {
        {"", "Not valid YAML: there is no document"},
        {"a: .inf", "Not valid YAML: \".inf\" has no JSON number at line 1, column 4"},
        {"a: -.Inf", "Not valid YAML: \"-.Inf\" has no JSON number"},
        {"a: .nan", "Not valid YAML: \".nan\" has no JSON number"},
        {"a: 1\na: 2", "Not valid YAML: the key \"a\" is repeated at line 2"},
        {"? [a]\n: b", "Not valid YAML: a key is a mapping or a sequence"},
        {"a: !!binary aGk=", "Not valid YAML: the tag tag:yaml.org,2002:binary is not one this reader knows"},
        {"a: !!int x", "Not valid YAML: \"x\" is not an integer"},
        {"a: 1\n---\nb: 2", "Not valid YAML: there is more than one document"},
        {std::string("a: b\x01"), "Not valid YAML: the text holds a control character"},
        {std::string("a: \xC3"), "Not valid YAML: the text is not UTF-8"},
        {"a: [1, 2", "Not valid YAML: error at line"},
        {"a: b: c", "Not valid YAML: error at line 1"},
        {deep, "Not valid YAML: the nesting is too deep"},
        {laughs, "Not valid YAML: aliases expand to too much"},
    };
    for (const Case& c : cases) {
        const std::string got = json_of_yaml(c.yaml);
        // The input is cut to 60 bytes in the message, since the nesting and alias rows are long.
        EXPECT_TRUE(got.starts_with("<" + c.starts)) << c.yaml.substr(0, 60) << " gave " << got;
    }
}

TEST(ManifestYaml, WhatIsWrittenReadsBackTheSame) {
    // The strings differ in how many line breaks end them and in blanks at the start of a line,
    // the details a block scalar can lose. The number 1e400 is too large for a double, so it
    // survives only as text. Some keys are empty, look like a sequence dash or contain a line
    // break.
    const std::vector<std::string> answers = {
        R"({"a":{"b":[{"c":"x\n\n","d":["p","","  lead\nx"]},[["deep",1],[]],{}],"e":"trail\n  \n"}})",
        R"({"s":["a\nb","a\nb\n","a\nb\n\n\n","x\n y\n  z","#c\n- d\n","tab\tin\nline","\u0085nel","bom\ufeff",
               "ctl\u0001","q\"uo'te\\","é\n","k: v\nk2: v2"],"n":[0,-0,1e400,123456789012345678901234567890,1.0E-3],
           "t":[true,false,null]})",
        R"({"":"empty key","-":"dash","a: b":"colon key","x\ny":"line key"})",
    };
    for (const std::string& answer : answers) {
        Result<ManifestNode> tree = parse_json_tree(answer);
        ASSERT_TRUE(tree.ok()) << tree.message();
        // The tree is ordered before it is written, so both sides of the comparison below start
        // from the same key order.
        order_manifest(*tree);
        const std::string yaml = write_yaml(*tree);
        Result<ManifestNode> back = read_yaml(yaml);
        ASSERT_TRUE(back.ok()) << back.message() << "\n" << yaml;
        // Comparing JSON texts rather than values also catches a changed key order or a number
        // spelled differently.
        EXPECT_EQ(write_json(*back), write_json(*tree)) << yaml;
    }
}

// A key past what a reader takes as an implicit key (1024 characters with its ':') is written as
// an explicit one ("? key"), in a mapping and in a sequence item, whatever its value, and reads
// back the same; a key just within it stays implicit.
TEST(ManifestYaml, AKeyTooLongToBeImplicitIsWrittenExplicitly) {
    // The values are pasted into the answer as raw JSON: a scalar, nested collections, a string of
    // several lines and the two empty collections, each of which may follow a key in its own
    // layout.
    const std::vector<std::string> values = {
        "1", R"({"a":[1,{"b":2}]})", R"([1,[2,3],{"c":"x\ny"}])", R"("multi\nline\n")", "{}", "[]"};
    // With its colon a key of 1023 characters takes 1024, just within the limit, and one of 1024
    // takes 1025. These two are checked by reading back; the form itself is checked at 1000 and
    // 5000.
    for (const std::size_t length :
         {std::size_t{1000}, std::size_t{1023}, std::size_t{1024}, std::size_t{5000}}) {
        for (const std::string& key : {std::string(length, 'k'), "-" + std::string(length - 1, 'k')}) {
            for (const std::string& value : values) {
                // The long key is used twice, in the outer mapping and in a mapping inside a
                // sequence. The short member stands before it so that a line break precedes the
                // long key, which the search for an explicit key below relies on.
                std::string answer = R"({"short":1,")";
                answer += key;
                answer += R"(":)";
                answer += value;
                answer += R"(,"z":[{")";
                answer += key;
                answer += R"(":)";
                answer += value;
                answer += "}]}";
                Result<ManifestNode> tree = parse_json_tree(answer);
                ASSERT_TRUE(tree.ok()) << tree.message();
                const std::string yaml = write_yaml(*tree);
                if (length == 5000) {
                    EXPECT_NE(yaml.find("\n? "), std::string::npos);
                }
                if (length == 1000 && key.front() == 'k') {
                    // None of the values contains "? ", so finding it would mean that one of the
                    // two keys was written explicitly.
                    EXPECT_EQ(yaml.find("? "), std::string::npos);
                }
                Result<ManifestNode> back = read_yaml(yaml);
                ASSERT_TRUE(back.ok())
                    << back.message() << " for a key of " << key.size() << " bytes and " << value;
                EXPECT_EQ(write_json(*back), write_json(*tree)) << yaml.substr(0, 200);
            }
        }
    }
}

TEST(ManifestDocument, ChecksTheNameThenTheResourceVersionAndSendsTheDocumentAsRead) {
    struct Case {
        std::string yaml;
        std::string outcome;
    };
    const std::string name_changed(kNameChanged);
    const std::string no_version(kNoResourceVersion);
    // A document without a name and without a version gets the name's sentence, which shows that
    // the name is checked first. An empty resourceVersion is accepted, but a missing or null one
    // is refused. In the first row the keys stay in the order they were typed and "0123" stays a
    // string, so the body is not rearranged or retyped.
    const std::vector<Case> cases = {
        {"kind: Secret\nmetadata:\n  name: web\n  resourceVersion: \"7\"\ndata:\n  n: \"0123\"\n",
         R"({"kind":"Secret","metadata":{"name":"web","resourceVersion":"7"},"data":{"n":"0123"}})"},
        {"metadata:\n  name: web\n  resourceVersion: ''\n",
         R"({"metadata":{"name":"web","resourceVersion":""}})"},
        {"metadata:\n  name: other\n  resourceVersion: '1'\n", name_changed},
        {"metadata:\n  resourceVersion: '1'\n", name_changed},
        {"kind: Pod\n", name_changed},
        {"metadata:\n  name: web\n", no_version},
        {"metadata:\n  name: web\n  resourceVersion:\n", no_version},
        {"- a\n", "Not valid YAML: the document is not a mapping"},
        {",", "Not valid YAML: the document is not a mapping"},
        {"metadata: [x]\n", "Not valid YAML: metadata is not a mapping"},
        {"metadata: {name: web, resourceVersion: '1'\n", "Not valid YAML: error at line"},
    };
    for (const Case& c : cases) {
        // The second argument is the name the document must still have; the result is either the
        // JSON body to send or a refusal.
        Result<std::string> body = replacement_body(c.yaml, "web");
        const std::string got = body ? *body : body.message();
        // Body and refusal share one column, and a prefix is enough because syntax errors go on
        // with a position.
        EXPECT_TRUE(got.starts_with(c.outcome)) << c.yaml << " gave " << got;
    }
}

}  // namespace
}  // namespace quorv::k8s
