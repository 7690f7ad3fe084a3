// The generated configuration: each project below gives the files of its golden file byte for byte
// (QUORV_UPDATE_GOLDEN=1 rewrites them), and HashiCorp's HCL parser reads every generated file,
// with references as expressions ("${var.ami_id}") and other texts as strings.
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "records/records.hpp"
#include "support/skip_unless_ci.hpp"
#include "support/temp_home.hpp"
#include "tofu/hcl/generate.hpp"
#include "tofu/hcl/names.hpp"
#include "tofu/hcl/values.hpp"
#include "tofu/templates/templates.hpp"

namespace quorv::tofu {
namespace {

namespace fs = std::filesystem;
namespace json = boost::json;

// The header before each content makes the file names and their order part of the golden
// comparison, so a reordered list fails even when each content is unchanged.
std::string files_text(const std::vector<GeneratedFile>& files) {
    std::string out;
    for (const GeneratedFile& f : files) out += "### " + f.filename + "\n" + f.content;
    return out;
}

std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

// Compares with the golden file, or rewrites it when asked to.
void expect_golden(const std::string& name, const std::vector<GeneratedFile>& files) {
    // QUORV_TOFU_TEST_DIR is joined at compile time, so the golden files are found whatever folder
    // the test is started from.
    const fs::path golden = fs::path(QUORV_TOFU_TEST_DIR) / "golden" / (name + ".txt");
    const std::string text = files_text(files);
    // Only the presence of the variable counts: an empty value or "0" rewrites the file too. A
    // rewriting run returns before the comparison, so it says nothing about whether the output
    // changed.
    if (std::getenv("QUORV_UPDATE_GOLDEN") != nullptr) {
        std::ofstream(golden, std::ios::binary) << text;
        return;
    }
    // A golden file that does not exist reads as "", so a new case fails here, showing its whole
    // text, until the file is made.
    EXPECT_EQ(text, read_text(golden)) << "golden file " << golden;
}

// Looks at two fixed places and not at PATH. The empty string means node was not found; the
// HclParser fixture tests for it, and parse_with_hcl relies on that because it puts the result at
// the start of its command.
std::string node_program() {
    for (const char* candidate : {"/usr/bin/node", "/usr/local/bin/node"})
        if (fs::exists(candidate)) return candidate;
    return {};
}

// What the HCL parser makes of the files (each written into a fresh folder): file name to JSON.
json::value parse_with_hcl(const std::vector<GeneratedFile>& files) {
    // The folder must outlive the child process. It does, since pclose below waits for the child
    // before this function returns and the object is destroyed.
    test::TempHome home;
    // The macros are string literals that the compiler joins with their neighbours, so the space
    // after "hcl2json.mjs" is what makes the parser folder the script's first argument. The file
    // paths follow it, in the order of the list.
    std::string command = node_program() + " " + QUORV_TOFU_TEST_DIR "/hcl2json.mjs " QUORV_HCL_PARSER_DIR;
    for (const GeneratedFile& f : files) {
        const fs::path path = home.root() / f.filename;
        std::ofstream(path, std::ios::binary) << f.content;
        command += " '" + path.string() + "'";
    }
    // Error output joins the JSON so that a failed parse shows its reason in the test message. It
    // also means that a mere warning from node would make the JSON below unreadable.
    command += " 2>&1";
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return {};
    char buffer[4096];
    // The output can be longer than the buffer, so it is gathered piece by piece until fread gives
    // 0. Only the n bytes just read are appended, because the buffer holds no closing zero.
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    // Waits for the child and gives its status; 0 means that it ended normally with exit code 0.
    const int status = ::pclose(pipe);
    EXPECT_EQ(status, 0) << out;
    // With an error code, unreadable output becomes a failed expectation instead of an exception.
    // The value returned is then null, and each later lookup through text_at reports its path as
    // missing.
    boost::system::error_code ec;
    json::value parsed = json::parse(out, ec);
    EXPECT_FALSE(ec) << out;
    return parsed;
}

// The value at a path of object keys and array indexes ("resource/aws_subnet/public/0/vpc_id").
const json::value* at(const json::value& root, const std::string& path) {
    // The result points into root and is valid only as long as root lives and is not changed. A
    // null pointer means that some step led nowhere, which differs from a JSON null found at the
    // path.
    const json::value* v = &root;
    std::size_t start = 0;
    // Equality is allowed so that an empty path or one ending in "/" still takes one last step,
    // with an empty key. For "a/0" the steps are "a" (start becomes 2) and "0" (start becomes 4),
    // and 4 > 3 ends the loop. A key that itself holds "/" cannot be reached.
    while (v != nullptr && start <= path.size()) {
        // find gives npos after the last slash, a huge number; the minimum turns it into the end
        // of the path, so that the last step is cut correctly and start cannot wrap round.
        const std::size_t slash = std::min(path.find('/', start), path.size());
        const std::string step = path.substr(start, slash - start);
        // The kind of the current value decides how a step is read: in an object "0" is a key, in
        // an array it is an index. An index past the end, a word used on an array, or any step
        // into a plain value gives null.
        if (v->is_object())
            v = v->as_object().if_contains(step);
        else if (v->is_array() && !step.empty() && std::isdigit(static_cast<unsigned char>(step[0])) != 0)
            v = std::stoul(step) < v->as_array().size() ? &v->as_array()[std::stoul(step)] : nullptr;
        else
            v = nullptr;
        start = slash + 1;
    }
    return v;
}

// A missing value becomes a marker text, so it can be told from a value that is present but empty
// and the failure message shows the path. Strings come without quotes and other values as compact
// JSON: the list [1, 2] reads "[1,2]", and the boolean true reads the same as the string "true".
std::string text_at(const json::value& root, const std::string& path) {
    const json::value* v = at(root, path);
    if (v == nullptr) return "<missing " + path + ">";
    return v->is_string() ? std::string(v->get_string()) : json::serialize(*v);
}

// Fixture for the tests that start the parser. Both conditions are checked before each test,
// because parse_with_hcl has no check of its own for node or for the installed package.
class HclParser : public ::testing::Test {
  protected:
    void SetUp() override {
        if (node_program().empty()) QUORV_SKIP_UNLESS_CI("node is not installed");
        if (!fs::exists(fs::path(QUORV_HCL_PARSER_DIR) / "node_modules/@cdktf/hcl2json"))
            QUORV_SKIP_UNLESS_CI("the HCL parser is not installed (./quorv.sh deps)");
    }
};

// Fills in the project's own details and nothing that produces text: generated(blank()) is empty,
// so what a test finds in the output comes from what that test added.
TofuProject blank() {
    TofuProject p;
    p.id = "p";
    p.name = "n";
    p.path = "/tmp/n";
    p.createdAt = p.lastOpenedAt = "2024-01-01T00:00:00Z";
    return p;
}

// One project that reaches the generator's branches through near pairs: "triggers_always" as true
// and as "True", "name" beside "Name", 1.5 beside 1.0, and "db.t3.micro" beside real references of
// the same shape. Resource 1 refers to aws_vpc.main, which is listed after it, so the declared
// names have to be gathered from the whole project before any resource is written. The golden file
// depends on the text here, so a change to it needs the golden file rewritten.
TofuProject everything() {
    return *records::from_json<TofuProject>(R"({
 "id":"p","name":"n","path":"/tmp/n","description":"","createdAt":"t","lastOpenedAt":"t",
 "providers":[
  {"providerId":"aws","source":"hashicorp/aws","version":">= 5.0",
   "fields":{"region":"eu-west-1","access_key":"AKIAEXAMPLE","secret_key":"","profile":"var.aws_profile","skip":null}},
  {"providerId":"docker","source":"kreuzwerker/docker","version":"","fields":{"host":"unix:///var/run/docker.sock"}},
  {"providerId":"thing","source":"thing","version":"1.0","fields":{"token":"abc","count":3}}],
 "variables":[
  {"name":"greeting","varType":"string","description":"Say \"hi\"","defaultValue":"line \"one\"\nback\\slash ${var.x}"},
  {"name":"port","varType":"number","description":"","defaultValue":"8080"},
  {"name":"enabled","varType":"bool","description":"","defaultValue":"True"},
  {"name":"names","varType":"list","description":"","defaultValue":"a,b"},
  {"name":"ports","varType":"list","description":"","defaultValue":"[1, 2]"},
  {"name":"labels","varType":"map","description":"","defaultValue":"{ env = \"prod\" }"},
  {"name":"none","varType":"string","description":"","defaultValue":""},
  {"name":"token","varType":"string","description":"A token","defaultValue":null,"sensitive":true},
  {"name":"aws_profile","varType":"string","description":""},
  {"name":"db_user","varType":"string","description":""},
  {"name":"name","varType":"string","description":""},
  {"name":"x","varType":"string","description":""}],
 "environments":[
  {"name":"prod","values":{"aws_access_key":"PRODKEY","port":"9090","aws_db_instance_db_password":"","stray":"x"}},
  {"name":"dev","values":{}}],
 "resources":[
  {"id":"1","resourceType":"aws_security_group","logicalName":"web","providerId":"aws",
   "fields":{"name":"web","Name":"Upper","ingress_from_port":80,"ingress_to_port":"443","ingress_protocol":"tcp",
             "ingress_cidr_blocks":"10.0.0.0/16, 192.168.0.0/24","tags_name":"web-sg","vpc_id":"aws_vpc.main.id"}},
  {"id":"2","resourceType":"aws_db_instance","logicalName":"db","providerId":"aws",
   "fields":{"password":"hunter2","username":"var.db_user","allocated_storage":20,"skip_final_snapshot":true}},
  {"id":"3","resourceType":"google_compute_instance","logicalName":"vm","providerId":"google",
   "fields":{"name":"vm","boot_disk_image":"debian-cloud/debian-11","network":"default","zone":"us-central1-a"}},
  {"id":"4","resourceType":"null_resource","logicalName":"always","providerId":"null","fields":{"triggers_always":true}},
  {"id":"5","resourceType":"null_resource","logicalName":"never","providerId":"null","fields":{"triggers_always":"True"}},
  {"id":"6","resourceType":"kubernetes_deployment","logicalName":"empty","providerId":"kubernetes","fields":{}},
  {"id":"7","resourceType":"kubernetes_service","logicalName":"svc","providerId":"kubernetes",
   "fields":{"name":"svc","type":"NodePort","port":"80"}},
  {"id":"9","resourceType":"aws_vpc","logicalName":"main","providerId":"aws","fields":{"cidr_block":"10.0.0.0/16"}},
  {"id":"8","resourceType":"custom_thing","logicalName":"x","providerId":"thing",
   "fields":{"value":"${var.x}","ratio":1.5,"whole":1.0,"count":3,"on":false,"empty":"","list":[1],"obj":{},
             "db":"db.t3.micro","host":"data.aws_ami.ubuntu.id","mod":"module.vpc.vpc_id","loc":"local.region"}}],
 "outputs":[
  {"name":"ip","value":"aws_instance.web.public_ip","description":"The \"public\" IP","sensitive":true},
  {"name":"plain","value":"local.region"}],
 "backend":{"backendType":"s3","fields":{"bucket":"state","key":"terraform.tfstate","encrypt":true,"region":"","table":null}},
 "dataSources":[
  {"id":"d1","dataType":"aws_ami","logicalName":"ubuntu","providerId":"aws",
   "fields":{"most_recent":true,"owners":"amazon","name_regex":""}},
  {"id":"d2","dataType":"aws_caller_identity","logicalName":"me","providerId":"aws","fields":{}}],
 "locals":[{"name":"region","expression":"var.region"},{"name":"tags","expression":"{ env = \"prod\" }"}],
 "modules":[
  {"id":"m1","name":"vpc","source":"terraform-aws-modules/vpc/aws","version":"5.0.0",
   "inputs":{"cidr":"10.0.0.0/16","azs":["a"],"name":"var.name"}},
  {"id":"m2","name":"bare","source":"./modules/bare","version":"","inputs":{"x":""}}],
 "encryption":{"enabled":true,"passphrase":"pw"}
})");
}

// For projects that must be accepted. A refusal fails the test with its message, but the empty
// list lets the caller go on; tests that expect a refusal call generate_hcl directly to read its
// message.
std::vector<GeneratedFile> generated(const TofuProject& project) {
    Result<std::vector<GeneratedFile>> files = generate_hcl(project, provider_catalog(), resource_catalog());
    EXPECT_TRUE(files.ok()) << files.message();
    return files ? std::move(*files) : std::vector<GeneratedFile>{};
}

// The names that count as declared in the table below. Data sources and resources are held as type
// and name together, so "aws_vpc.other.id" is no reference although the type aws_vpc occurs.
Declared some_names() {
    Declared d;
    d.variables = {"ami_id", "x"};
    d.locals = {"region"};
    d.modules = {"vpc"};
    d.data = {{"aws_ami", "ubuntu"}};
    d.resources = {{"aws_vpc", "main"}, {"kubernetes_namespace", "app"}};
    return d;
}

TEST(TofuValues, LiteralsAndReferences) {
    // The left side is JSON text and the right side the HCL expected for it; an empty right side
    // means there is no value to write, as for "", null, lists and objects. A text becomes a bare
    // expression only when it names something declared and reaches far enough: "aws_vpc.main.id"
    // does, while "aws_vpc.main" and "module.vpc" stay quoted. 1.0 must keep its decimal part and
    // not turn into 1.
    const std::vector<std::pair<std::string, std::string>> values = {
        {"true", "true"},
        {"3", "3"},
        {"1.0", "1.0"},
        {"1.5", "1.5"},
        {R"("3")", R"("3")"},
        {R"("")", ""},
        {"null", ""},
        {"[1]", ""},
        {"{}", ""},
        {R"("a \"q\" \\ b\nc")", R"("a \"q\" \\ b\nc")"},
        {R"("${var.x}")", R"("${var.x}")"},
        {R"("var.ami_id")", "var.ami_id"},
        {R"("local.region")", "local.region"},
        {R"("module.vpc.vpc_id")", "module.vpc.vpc_id"},
        {R"("data.aws_ami.ubuntu.id")", "data.aws_ami.ubuntu.id"},
        {R"("aws_vpc.main.id")", "aws_vpc.main.id"},
        {R"("kubernetes_namespace.app.metadata[0].name")", "kubernetes_namespace.app.metadata[0].name"},
        {R"("db.t3.micro")", R"("db.t3.micro")"},
        {R"("terraform.tfstate")", R"("terraform.tfstate")"},
        {R"("aws_vpc.main")", R"("aws_vpc.main")"},
        {R"("var.")", R"("var.")"},
        {R"("module.vpc")", R"("module.vpc")"},
        {R"("var.x y")", R"("var.x y")"},
        {R"("nginx:latest")", R"("nginx:latest")"},
        // Texts that name nothing the project declares are texts.
        {R"("app_server.example.com")", R"("app_server.example.com")"},
        {R"("data.example.co.uk")", R"("data.example.co.uk")"},
        {R"("local.lan")", R"("local.lan")"},
        {R"("var.undeclared")", R"("var.undeclared")"},
        {R"("aws_vpc.other.id")", R"("aws_vpc.other.id")"},
        {R"("module.other.id")", R"("module.other.id")"},
        // An interpolation stays one only around a declared reference; "%{" is never a directive.
        {R"("${var.ami_id}-x")", R"("${var.ami_id}-x")"},
        {R"("${ local.region }")", R"("${ local.region }")"},
        {R"("${var.nope}")", R"("$${var.nope}")"},
        {R"("${file(\"/etc/passwd\")}")", R"("$${file(\"/etc/passwd\")}")"},
        {R"("%{if true}x%{endif}")", R"("%%{if true}x%%{endif}")"},
    };
    const Declared declared = some_names();
    // Each left side is parsed first, so the JSON type counts: 3 stays a number while "3" stays a
    // quoted string.
    for (const auto& [value, hcl] : values)
        EXPECT_EQ(value_to_hcl(json::parse(value), declared), hcl) << value;
    // Unlike a field value, a variable's value is typed text, and the declared type decides how it
    // is read. Text that does not fit its type is written as a quoted string.
    EXPECT_EQ(format_variable_value("True", TofuVarType::boolean), "true");
    EXPECT_EQ(format_variable_value("a,b", TofuVarType::list), R"(["a", "b"])");
    // The text is split at commas and each piece is trimmed: " a ", " ${x} " and the nothing after
    // the last comma give three elements, the last of them empty.
    EXPECT_EQ(format_variable_value(" a , ${x} ,", TofuVarType::list), R"(["a", "$${x}", ""])");
    // The line feed keeps this from passing as a ready-made list, so it is split like plain text:
    // "[1" and "\n2]", the second trimmed to "2]". The one-line "[1, 2]" further down passes
    // unchanged.
    EXPECT_EQ(format_variable_value("[1,\n2]", TofuVarType::list), R"(["[1", "2]"])");
    // The same "${var.x}" stays an interpolation in a field when x is declared. Here it is always
    // escaped, and the function is given no declared names to compare with.
    EXPECT_EQ(format_variable_value("${var.x}", TofuVarType::string), R"("$${var.x}")");
    EXPECT_EQ(format_variable_value("%{x}", TofuVarType::string), R"("%%{x}")");
    // Written bare, the line feed and brace would end the value and close the surrounding block;
    // quoted, they are only characters.
    EXPECT_EQ(format_variable_value("1\n}", TofuVarType::number), R"("1\n}")");
    EXPECT_EQ(format_variable_value("-1.5e3", TofuVarType::number), "-1.5e3");
    EXPECT_EQ(format_variable_value("yes", TofuVarType::boolean), R"("yes")");
    // Starting with "{" and ending with "}" is not enough to pass as a map, since the first brace
    // is already closed before the line feed.
    EXPECT_EQ(format_variable_value("{ a = 1 }\n}", TofuVarType::map), R"("{ a = 1 }\n}")");
    EXPECT_EQ(format_variable_value("[1, 2]", TofuVarType::list), "[1, 2]");
    EXPECT_EQ(format_variable_value("8080", TofuVarType::number), "8080");
    // Only backslash, quote and line feed are escaped here. The carriage return, the tab and "${"
    // come out as they went in, so a caller that needs a literal text has to deal with template
    // sequences as well, as hcl_literal does.
    EXPECT_EQ(hcl_escape("a\\b\"c\nd\re\t${x}"), "a\\\\b\\\"c\\nd\re\t${x}");
}

// The project p grows step by step: the variable added first is still there when the encryption
// settings are tried, so these do not bring out variables.tf either.
TEST(TofuGenerator, WhichFilesComeOut) {
    TofuProject p = blank();
    EXPECT_TRUE(generated(p).empty());
    // Variables alone give no variables.tf.
    p.variables.push_back({"v", TofuVarType::string, "", std::nullopt, false});
    EXPECT_TRUE(generated(p).empty());
    // Encryption without a passphrase, or not enabled, is not active.
    p.encryption = TofuEncryptionConfig{true, ""};
    EXPECT_TRUE(generated(p).empty());
    p.encryption = TofuEncryptionConfig{false, "pw"};
    EXPECT_TRUE(generated(p).empty());
    // An output without a value is refused: OpenTofu could not read "value = " with nothing after it.
    TofuProject empty_output = blank();
    // The second field is the value, left empty here. The call goes to generate_hcl directly
    // because generated() would count the refusal as a failure.
    empty_output.outputs.push_back({"o", "", "", false});
    const Result<std::vector<GeneratedFile>> refused =
        generate_hcl(empty_output, provider_catalog(), resource_catalog());
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.message(), R"(The output "o" has no value: give it an expression)");
    std::vector<std::string> names;
    // The order is part of the contract. The environment files follow the project's own order,
    // prod before dev, and stand before outputs.tf. Backend and encryption have no file of their
    // own; they go into providers.tf.
    for (const GeneratedFile& f : generated(everything())) names.push_back(f.filename);
    EXPECT_EQ(names, (std::vector<std::string>{"providers.tf", "variables.tf", "resources.tf",
                                               "data_sources.tf", "locals.tf", "modules.tf", "prod.tfvars",
                                               "dev.tfvars", "outputs.tf"}));
}

// Checks the same output twice: the golden file catches any changed byte, and the parser shows
// that the text is valid HCL with the intended meaning, which a golden file rewritten from wrong
// output could not show.
TEST_F(HclParser, EveryGeneratorTableMatchesItsGoldenFileAndParses) {
    TofuProject encrypted = blank();
    encrypted.encryption = TofuEncryptionConfig{true, "pw"};
    // With encryption alone no variables.tf comes out, so the passphrase variable is declared in
    // providers.tf, next to the block that uses it.
    const std::vector<GeneratedFile> only_encryption = generated(encrypted);
    expect_golden("encryption_only", only_encryption);
    const json::value e = parse_with_hcl(only_encryption);
    // In the parser's JSON, block types and labels are object keys, and the blocks that share them
    // form a list. This is why "0" follows each block in these paths.
    EXPECT_EQ(text_at(e, "providers.tf/terraform/0/encryption/0/key_provider/pbkdf2/quorv/0/passphrase"),
              "${var.quorv_state_passphrase}");
    EXPECT_EQ(text_at(e, "providers.tf/variable/quorv_state_passphrase/0/sensitive"), "true");

    // One project covers the remaining tables; the lookups below pick out the values where a
    // mistake would still give valid HCL.
    const std::vector<GeneratedFile> all = generated(everything());
    expect_golden("everything", all);
    const json::value a = parse_with_hcl(all);
    // Secrets are variable references; plain texts stay strings; references are expressions.
    EXPECT_EQ(text_at(a, "providers.tf/provider/aws/0/access_key"), "${var.aws_access_key}");
    // The project holds an empty secret_key, yet the reference is still written: a secret field
    // gets its variable whether or not it is filled in.
    EXPECT_EQ(text_at(a, "providers.tf/provider/aws/0/secret_key"), "${var.aws_secret_key}");
    // This field holds "var.aws_profile" and keeps its own reference, as that variable is
    // declared.
    EXPECT_EQ(text_at(a, "providers.tf/provider/aws/0/profile"), "${var.aws_profile}");
    EXPECT_EQ(text_at(a, "providers.tf/provider/aws/0/region"), "eu-west-1");
    // The name of a field does not make it secret: "token" of the provider "thing" is written as
    // plain text.
    EXPECT_EQ(text_at(a, "providers.tf/provider/thing/0/token"), "abc");
    // The project gives this as a JSON boolean, and it has to come out as the bare word true. Its
    // neighbours with an empty or null value are the other side of this table.
    EXPECT_EQ(text_at(a, "providers.tf/terraform/0/backend/s3/0/encrypt"), "true");
    // The variable is not in the project's own list; it is made for the secret field and marked
    // sensitive, so the reference in providers.tf has a declaration.
    EXPECT_EQ(text_at(a, "variables.tf/variable/aws_access_key/0/sensitive"), "true");
    EXPECT_EQ(text_at(a, "variables.tf/variable/aws_db_instance_db_password/0/default"), "");
    // A default refers to nothing: "${" in it is a literal text.
    EXPECT_EQ(text_at(a, "variables.tf/variable/greeting/0/default"), "line \"one\"\nback\\slash $${var.x}");
    // The project stores "True", which is no HCL literal; it is written in lower case.
    EXPECT_EQ(text_at(a, "variables.tf/variable/enabled/0/default"), "true");
    // Typed as "a,b" and written as a list of two strings, whereas ports below is already a list
    // and keeps its numbers.
    EXPECT_EQ(text_at(a, "variables.tf/variable/names/0/default"), R"(["a","b"])");
    EXPECT_EQ(text_at(a, "variables.tf/variable/ports/0/default"), "[1,2]");
    // The variable's name is made of the resource type, the logical name and the field:
    // aws_db_instance, db and password. Type and logical name keep two databases from sharing one
    // secret.
    EXPECT_EQ(text_at(a, "resources.tf/resource/aws_db_instance/db/0/password"),
              "${var.aws_db_instance_db_password}");
    // A declared variable given by the user is kept as it is, and no second variable is put in its
    // place.
    EXPECT_EQ(text_at(a, "resources.tf/resource/aws_db_instance/db/0/username"), "${var.db_user}");
    // The network is declared further down in the project than this group, so the reference holds
    // only because names are gathered before anything is written.
    EXPECT_EQ(text_at(a, "resources.tf/resource/aws_security_group/web/0/vpc_id"), "${aws_vpc.main.id}");
    // The flat fields that begin with "ingress_" are gathered into one nested block, and the text
    // with a comma becomes a list of two trimmed addresses.
    EXPECT_EQ(text_at(a, "resources.tf/resource/aws_security_group/web/0/ingress/0/cidr_blocks"),
              R"(["10.0.0.0/16","192.168.0.0/24"])");
    // This one was typed with "${" around it, the next three without. Both spellings of a declared
    // reference read the same after parsing.
    EXPECT_EQ(text_at(a, "resources.tf/resource/custom_thing/x/0/value"), "${var.x}");
    EXPECT_EQ(text_at(a, "resources.tf/resource/custom_thing/x/0/host"), "${data.aws_ami.ubuntu.id}");
    EXPECT_EQ(text_at(a, "resources.tf/resource/custom_thing/x/0/mod"), "${module.vpc.vpc_id}");
    EXPECT_EQ(text_at(a, "resources.tf/resource/custom_thing/x/0/loc"), "${local.region}");
    // The shape is type, name and attribute, just like a reference, but no resource "t3" of type
    // "db" is declared, so it stays a text.
    EXPECT_EQ(text_at(a, "resources.tf/resource/custom_thing/x/0/db"), "db.t3.micro");
    EXPECT_EQ(
        text_at(a,
                "resources.tf/resource/google_compute_instance/vm/0/boot_disk/0/initialize_params/0/image"),
        "debian-cloud/debian-11");
    // The true field becomes a map whose value is a function call. Were it quoted and escaped, the
    // parser would give "$${timestamp()}" and the trigger would never change.
    EXPECT_EQ(text_at(a, "resources.tf/resource/null_resource/always/0/triggers/always_run"),
              "${timestamp()}");
    // Only the JSON boolean switches the trigger on. The string "True" does not, although the same
    // text is accepted as the default of a bool variable.
    EXPECT_EQ(at(a, "resources.tf/resource/null_resource/never/0/triggers"), nullptr);
    EXPECT_EQ(text_at(a, "data_sources.tf/data/aws_ami/ubuntu/0/owners"), "amazon");
    EXPECT_EQ(text_at(a, "modules.tf/module/vpc/0/name"), "${var.name}");
    // The environment's own value takes precedence over the one stored in the provider's fields,
    // which is AKIAEXAMPLE.
    EXPECT_EQ(text_at(a, "prod.tfvars/aws_access_key"), "PRODKEY");
    EXPECT_EQ(text_at(a, "prod.tfvars/port"), "9090");
    // The environment sets "stray", but no variable has that name, so it is left out of the file.
    EXPECT_EQ(at(a, "prod.tfvars/stray"), nullptr);
    // The dev environment sets nothing, so secrets fall back to what the project's fields hold.
    // The passwords therefore appear in the .tfvars files, while the variables they belong to have
    // empty defaults.
    EXPECT_EQ(text_at(a, "dev.tfvars/aws_access_key"), "AKIAEXAMPLE");
    EXPECT_EQ(text_at(a, "dev.tfvars/aws_db_instance_db_password"), "hunter2");
    // The project declares no aws_instance, and still this is an expression: an output's value is
    // HCL as the user typed it and is not compared with the declared names.
    EXPECT_EQ(text_at(a, "outputs.tf/output/ip/0/value"), "${aws_instance.web.public_ip}");
    EXPECT_EQ(text_at(a, "outputs.tf/output/ip/0/sensitive"), "true");
}

// hcl_literal gives a complete quoted string in which nothing is evaluated: it adds the quotes,
// escapes what would end the string, and doubles "$" or "%" where a brace follows. Alone, these
// two signs have no meaning in HCL and must stay single.
TEST(TofuValues, LiteralsNeverReadAsTemplates) {
    const std::vector<std::pair<std::string, std::string>> literals = {
        {"web", R"("web")"},
        {R"(a"b)", R"("a\"b")"},
        {R"(back\slash)", R"("back\\slash")"},
        {"two\nlines", R"("two\nlines")"},
        {"${var.x}", R"("$${var.x}")"},
        {"%{if x}", R"("%%{if x}")"},
        {"$ and % alone", R"("$ and % alone")"},
    };
    for (const auto& [text, hcl] : literals) EXPECT_EQ(hcl_literal(text), hcl) << text;
}

// Names and labels that hold quotes, backslashes, line feeds or template sequences are escaped:
// the parser reads every file and gives each label back as it was typed.
TEST_F(HclParser, NamesAndLabelsBetweenQuotesAreEscaped) {
    // Each record carries its odd characters in a place that is written between quotes, where
    // escaping is enough. A name that is written without quotes is refused instead, as a later
    // test shows.
    TofuProject p = blank();
    p.providers.push_back(TofuProviderConfig{"thing", "acme/odd", "~> \"1\"", {}});
    // The backend type is a block label, so a quote in it would end the label early if it were
    // written as it stands.
    p.backend = TofuBackendConfig{"s\"3", {}};
    // The quote in this name is accepted because the project has no environments: in variables.tf
    // the name is a quoted label, while in a .tfvars file it would stand without quotes.
    p.variables.push_back({"v\"q", TofuVarType::string, "Say ${var.x} \"hi\"", std::nullopt, false});
    p.resources.push_back({"r1", "custom_thing", "a\"b\\c", "thing", {}});
    p.dataSources.push_back({"d1", "custom_data", "line\nfeed", "thing", {}});
    p.modules.push_back({"m1", "m${x}", "./mods/\"m\"", "", {}});
    p.outputs.push_back({"o%{x}", "1", "The \"one\"", false});
    const json::value parsed = parse_with_hcl(generated(p));
    // The key is "odd", the part of the source after its slash, and not the provider's id "thing".
    EXPECT_EQ(text_at(parsed, "providers.tf/terraform/0/required_providers/0/odd/source"), "acme/odd");
    EXPECT_EQ(text_at(parsed, "providers.tf/terraform/0/required_providers/0/odd/version"), "~> \"1\"");
    // The block has no content worth comparing, so it is enough that the label is found as a key,
    // exactly as it was typed.
    EXPECT_NE(at(parsed, "providers.tf/terraform/0/backend/s\"3"), nullptr);
    EXPECT_EQ(text_at(parsed, "variables.tf/variable/v\"q/0/description"), "Say $${var.x} \"hi\"");
    EXPECT_NE(at(parsed, "resources.tf/resource/custom_thing/a\"b\\c"), nullptr);
    EXPECT_NE(at(parsed, "data_sources.tf/data/custom_data/line\nfeed"), nullptr);
    // The label comes back with its single "$", whereas the description checked above keeps the
    // doubled one in the parser's JSON.
    EXPECT_EQ(text_at(parsed, "modules.tf/module/m${x}/0/source"), "./mods/\"m\"");
    EXPECT_EQ(text_at(parsed, "outputs.tf/output/o%{x}/0/description"), "The \"one\"");
}

// Texts that name nothing the project declares stay strings, "${" and "%{" in texts never become
// templates, list defaults are lists, and the parser reads every file.
TEST_F(HclParser, PlainTextsStayStringsAndEveryFileParses) {
    // Builds one project in which the same risky texts pass through each route a value can take: a
    // variable's default, a resource field and an environment file.
    TofuProject p = blank();
    p.providers.push_back(TofuProviderConfig{"docker", "kreuzwerker/docker", "", {}});
    // Unescaped, this default would call a function and run a template directive when the
    // configuration is read.
    p.variables.push_back({"region", TofuVarType::string, "",
                           std::string("${file(\"/etc/passwd\")} %{ if true }x%{ endif }"), false});
    p.variables.push_back({"zones", TofuVarType::list, "", std::string("a, b"), false});
    p.variables.push_back({"count_of", TofuVarType::number, "", std::string("3"), false});
    // The first four fields look like references but name nothing declared. "kept" and "ref" name
    // declared variables, the first inside a longer text and the second as the whole value.
    p.resources.push_back({"r1",
                           "null_resource",
                           "web",
                           "null",
                           {{"host", json::value("app_server.example.com")},
                            {"domain", json::value("data.example.co.uk")},
                            {"search", json::value("local.lan")},
                            {"undeclared", json::value("var.nope")},
                            {"template", json::value("${var.nope}-%{ if true }x%{ endif }")},
                            {"kept", json::value("${var.region}-x")},
                            {"ref", json::value("var.zones")}}});
    // Environment values follow the type of their variable: "c,d" becomes a list because zones is
    // one, and "1\n}" is no number, so it is quoted instead of breaking the file.
    p.environments.push_back({"prod", {{"region", "${var.x}"}, {"zones", "c,d"}, {"count_of", "1\n}"}}});
    p.outputs.push_back({"region", "var.region", "", false});
    const json::value parsed = parse_with_hcl(generated(p));
    // The "0" selects the first block with this type and name; the field names are appended to it.
    const std::string r = "resources.tf/resource/null_resource/web/0/";
    EXPECT_EQ(text_at(parsed, r + "host"), "app_server.example.com");
    EXPECT_EQ(text_at(parsed, r + "domain"), "data.example.co.uk");
    EXPECT_EQ(text_at(parsed, r + "search"), "local.lan");
    EXPECT_EQ(text_at(parsed, r + "undeclared"), "var.nope");
    // The parser leaves the doubled signs in its JSON. That is what lets this check tell an
    // escaped text from a live template such as "${var.region}-x" in the next one.
    EXPECT_EQ(text_at(parsed, r + "template"), "$${var.nope}-%%{ if true }x%%{ endif }");
    EXPECT_EQ(text_at(parsed, r + "kept"), "${var.region}-x");
    // The file holds the bare expression var.zones; the parser writes any expression that is not a
    // literal between "${" and "}".
    EXPECT_EQ(text_at(parsed, r + "ref"), "${var.zones}");
    EXPECT_EQ(text_at(parsed, "variables.tf/variable/region/0/default"),
              "$${file(\"/etc/passwd\")} %%{ if true }x%%{ endif }");
    EXPECT_EQ(text_at(parsed, "variables.tf/variable/zones/0/default"), R"(["a","b"])");
    EXPECT_EQ(text_at(parsed, "prod.tfvars/region"), "$${var.x}");
    EXPECT_EQ(text_at(parsed, "prod.tfvars/zones"), R"(["c","d"])");
    // The value comes back with a real line feed and its brace, so it was quoted and escaped, not
    // cut short or dropped.
    EXPECT_EQ(text_at(parsed, "prod.tfvars/count_of"), "1\n}");
}

// A name that the files would hold unquoted is refused with a sentence naming it, before any
// text is made: a key that would add a provisioner parses no further than the refusal.
TEST(TofuGenerator, NamesWrittenUnquotedAreRefused) {
    // One refused project: make turns a blank project into it, text is the complete message
    // expected, and what names the case when an expectation fails.
    struct Case {
        std::string what;
        std::function<void(TofuProject&)> make;
        std::string text;
    };
    // The shared end of most messages. The provider cases spell out their own ending, because
    // there the name is not typed by the user but taken from the source.
    const std::string rule =
        R"( is not an HCL name: use a letter or "_" first, then letters, digits, "_" or "-")";
    // The expected messages are raw strings, so their \n is a backslash and an "n": a line feed in
    // a name is shown escaped and the message stays on one line, while quotes are shown as they
    // are.
    const std::vector<Case> cases = {
        {"resource key",
         [](TofuProject& p) {
             // An attribute name stands without quotes before its "=". This one would add a whole
             // block to the resource, and its "#" would turn the rest of the line into a comment.
             p.resources.push_back(
                 {"r",
                  "null_resource",
                  "x",
                  "null",
                  {{"provisioner \"local-exec\" { command = \"id\" }\n#", json::value("1")}}});
         },
         R"(The attribute name "provisioner "local-exec" { command = "id" }\n#" of resource null_resource.x)" +
             rule},
        {"provider local name",
         [](TofuProject& p) {
             // The local name is what follows the slash, here "aws = {}\n#", and it becomes an
             // unquoted key among the required providers.
             p.providers.push_back({"aws", "hashicorp/aws = {}\n#", "", {}});
         },
         R"(The provider source "hashicorp/aws = {}\n#" gives the local name "aws = {}\n#", which is not an HCL name: it ends in a letter or "_" followed by letters, digits, "_" or "-")"},
        {"empty local name",
         [](TofuProject& p) {
             // Nothing follows the slash, so the local name is empty; it is refused by the same
             // rule as a malformed one.
             p.providers.push_back({"aws", "hashicorp/", "", {}});
         },
         R"(The provider source "hashicorp/" gives the local name "", which is not an HCL name: it ends in a letter or "_" followed by letters, digits, "_" or "-")"},
        {"module input",
         [](TofuProject& p) {
             p.modules.push_back({"m", "vpc", "./vpc", "", {{"a b", json::value("x")}}});
         },
         R"(The attribute name "a b" of module vpc)" + rule},
        {"local",
         [](TofuProject& p) {
             p.locals.push_back({"a = 1\nb", "2"});
         },
         R"(The local name "a = 1\nb")" + rule},
        {"secret variable",
         [](TofuProject& p) {
             // The quote would be harmless in the resource's label, where it is escaped. Here the
             // logical name also becomes part of a variable reference, which has no quotes. The
             // fields are empty, so the secret's name is made, and checked, even when no password
             // is set.
             p.resources.push_back({"r", "aws_db_instance", "db\"x", "aws", {}});
         },
         R"(The secret variable name "aws_db_instance_db"x_password")" + rule},
        {"variable in an environment file",
         [](TofuProject& p) {
             // The environment is needed for this case: it is the .tfvars file that uses the
             // variable's name as an unquoted key.
             p.variables.push_back({"a\nb", TofuVarType::string, "", std::nullopt, false});
             p.environments.push_back({"prod", {}});
         },
         R"(The variable name "a\nb")" + rule},
        {"environment file",
         [](TofuProject& p) {
             // An environment's name becomes the name of its .tfvars file, so it follows a rule
             // for file names and not the one for HCL names; "../x" would put the file in the
             // parent folder.
             p.environments.push_back({"../x", {}});
         },
         R"(The environment name "../x" cannot name a file: it may not be empty, start with "-", or hold "/", "\", ".." or control characters)"},
    };
    for (const Case& c : cases) {
        // A fresh project for each case, so that one refusal cannot hide another.
        TofuProject p = blank();
        c.make(p);
        const Result<std::vector<GeneratedFile>> files =
            generate_hcl(p, provider_catalog(), resource_catalog());
        // Stops at the first project that is wrongly accepted, since there would be no message to
        // compare.
        ASSERT_FALSE(files.ok()) << c.what;
        EXPECT_EQ(files.message(), c.text) << c.what;
    }
    // The dash is allowed after the first character only, and digits likewise. The last entry is a
    // letter outside ASCII, given as its two UTF-8 bytes, and is refused.
    const std::vector<std::pair<std::string, bool>> identifiers = {
        {"a", true}, {"_a-1", true}, {"Name", true}, {"1a", false},  {"-a", false},
        {"", false}, {"a.b", false}, {"a b", false}, {"a\"", false}, {"\xC3\xA9", false},
    };
    for (const auto& [name, ok] : identifiers) EXPECT_EQ(is_hcl_identifier(name), ok) << name;
}

TEST_F(HclParser, TemplatesGiveConfigurationWhoseReferencesAreExpressions) {
    struct Check {
        std::string path;
        std::string value;
    };
    // The rows stand in the order in which project_templates() returns the templates, and the loop
    // below pairs them by index alone. A template that is added or moved needs its row added or
    // moved with it, or checks[i] reads the wrong row or past the end.
    const std::vector<std::vector<Check>> checks = {
        {{"resources.tf/resource/aws_subnet/public/0/vpc_id", "${aws_vpc.main.id}"},
         {"resources.tf/resource/aws_subnet/public/0/map_public_ip_on_launch", "true"},
         {"resources.tf/resource/aws_instance/web/0/ami", "${var.ami_id}"},
         {"resources.tf/resource/aws_instance/web/0/subnet_id", "${aws_subnet.public.id}"},
         {"resources.tf/resource/aws_instance/web/0/tags/Name", "web-server"},
         {"outputs.tf/output/vpc_id/0/value", "${aws_vpc.main.id}"},
         {"variables.tf/variable/ami_id/0/default", "ami-0c02fb55956c7d316"}},
        {{"resources.tf/resource/docker_container/web/0/image", "${docker_image.nginx.image_id}"},
         {"resources.tf/resource/docker_container/web/0/ports/0/external", "${var.external_port}"},
         {"resources.tf/resource/docker_container/web/0/ports/0/internal", "80"},
         {"variables.tf/variable/external_port/0/default", "8080"}},
        {{"resources.tf/resource/aws_s3_bucket/site/0/bucket", "${var.bucket_name}"},
         {"outputs.tf/output/bucket_domain/0/value", "${aws_s3_bucket.site.bucket_regional_domain_name}"}},
        {{"resources.tf/resource/kubernetes_namespace/app/0/metadata/0/name", "${var.app_name}"},
         {"resources.tf/resource/kubernetes_deployment/app/0/spec/0/replicas", "${var.replicas}"},
         {"resources.tf/resource/kubernetes_deployment/app/0/spec/0/template/0/spec/0/container/0/image",
          "${var.container_image}"},
         {"resources.tf/resource/kubernetes_service/app/0/spec/0/selector/app", "${var.app_name}"},
         {"outputs.tf/output/namespace/0/value", "${kubernetes_namespace.app.metadata[0].name}"}},
        {{"resources.tf/resource/aws_db_instance/main/0/password", "${var.aws_db_instance_main_password}"},
         {"resources.tf/resource/aws_db_instance/main/0/username", "${var.db_username}"},
         {"resources.tf/resource/aws_db_instance/main/0/instance_class", "db.t3.micro"},
         {"resources.tf/resource/aws_subnet/db_subnet/0/vpc_id", "${aws_vpc.db_vpc.id}"},
         {"variables.tf/variable/db_password/0/sensitive", "true"}},
    };
    // Each template takes the whole route: applied to a blank project, generated, compared with
    // its golden file and then parsed.
    const std::vector<TofuTemplate> templates = project_templates();
    for (std::size_t i = 0; i < templates.size(); ++i) {
        TofuProject p = apply_template(blank(), templates[i]);
        // Gives the resources fixed ids, r0, r1 and so on, so that the result cannot depend on the
        // ids that applying a template leaves in them.
        for (std::size_t r = 0; r < p.resources.size(); ++r) p.resources[r].id = "r" + std::to_string(r);
        const std::vector<GeneratedFile> files = generated(p);
        // The golden file is named after the template's id, so renaming a template needs its
        // golden file renamed as well.
        expect_golden("template_" + templates[i].id, files);
        const json::value parsed = parse_with_hcl(files);
        // The golden file fixes the text; these lookups show that references arrive as expressions
        // and that a text such as "db.t3.micro" does not.
        for (const Check& c : checks[i])
            EXPECT_EQ(text_at(parsed, c.path), c.value) << templates[i].id << " " << c.path;
    }
}

}  // namespace
}  // namespace quorv::tofu
