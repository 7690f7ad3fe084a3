/*
 * Sets up a private SoftHSM2 store by writing its configuration into a temporary folder and
 * pointing the process environment at it, so that the command-line tools run afterwards, and the
 * module they load, use that store. A token has to be initialised before keys are generated on it,
 * and keys have to exist before they are read back or listed. Failing tools surface as exceptions
 * that carry their output. The environment is shared by the whole process, so objects that overlap
 * have to be destroyed in reverse order of creation.
 */
#include "peers/softhsm.hpp"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace quorv::testpeers {

namespace {

// `command -v` is built into the shell, hence the sh; the program name is pasted into the command
// unquoted, so pass plain names only.
bool on_path(const std::string& program) {
    return run({"sh", "-c", "command -v " + program + " >/dev/null"}).status == 0;
}

void check(const RunResult& result, const std::string& what) {
    if (result.status != 0) throw std::runtime_error(what + " failed: " + result.output);
}

}  // namespace

// The first path that exists wins; an empty string means none does, which the skip reason relies
// on.
std::string softhsm_module() {
    for (const char* path :
         {"/usr/lib/x86_64-linux-gnu/softhsm/libsofthsm2.so", "/usr/lib/softhsm/libsofthsm2.so",
          "/usr/lib/aarch64-linux-gnu/softhsm/libsofthsm2.so"}) {
        if (std::filesystem::exists(path)) return path;
    }
    return {};
}

std::string softhsm_skip_reason() {
    if (softhsm_module().empty()) return "SoftHSM2 is not installed (softhsm2)";
    if (!on_path("softhsm2-util")) return "softhsm2-util is not installed (softhsm2)";
    if (!on_path("pkcs11-tool")) return "pkcs11-tool is not installed (opensc)";
    if (!on_path("ssh-keygen")) return "ssh-keygen is not installed";
    return {};
}

SoftHsm::SoftHsm() {
    const auto tokens = dir() / "tokens";
    std::filesystem::create_directories(tokens);
    const auto conf = dir() / "softhsm2.conf";
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before any tool reads it.
    std::ofstream(conf) << "directories.tokendir = " << tokens.string()
                        << "\nobjectstore.backend = file\nlog.level = ERROR\n";
    // The old value is copied because setenv may invalidate the pointer from getenv. had_conf_
    // keeps "set but empty" apart from "not set", which the destructor restores differently.
    if (const char* previous = std::getenv("SOFTHSM2_CONF")) {
        had_conf_ = true;
        previous_conf_ = previous;
    }
    setenv("SOFTHSM2_CONF", conf.c_str(), 1);
}

SoftHsm::~SoftHsm() {
    if (had_conf_) {
        setenv("SOFTHSM2_CONF", previous_conf_.c_str(), 1);
    } else {
        unsetenv("SOFTHSM2_CONF");
    }
}

// --free takes an uninitialised slot, so further calls add tokens instead of replacing one.
void SoftHsm::init_token(const std::string& label, const std::string& pin, const std::string& so_pin) {
    check(
        run({"softhsm2-util", "--init-token", "--free", "--label", label, "--so-pin", so_pin, "--pin", pin}),
        "softhsm2-util --init-token");
}

void SoftHsm::generate(const std::string& token, const std::string& pin, const std::string& type,
                       const std::string& id, const std::string& label,
                       const std::vector<std::string>& extra) {
    std::vector<std::string> argv = {"pkcs11-tool",
                                     "--module",
                                     softhsm_module(),
                                     "--token-label",
                                     token,
                                     "--login",
                                     "--pin",
                                     pin,
                                     "--keypairgen",
                                     "--key-type",
                                     type,
                                     "--id",
                                     id,
                                     "--label",
                                     label};
    argv.insert(argv.end(), extra.begin(), extra.end());
    check(run(argv), "pkcs11-tool --keypairgen");
}

// No PIN is given, so only objects visible without a login are found. The key passes through a
// file named after the id, for example pub-01.der.
std::vector<unsigned char> SoftHsm::public_key_der(const std::string& token, const std::string& id) {
    const auto out = dir() / ("pub-" + id + ".der");
    check(run({"pkcs11-tool", "--module", softhsm_module(), "--token-label", token, "--read-object", "--type",
               "pubkey", "--id", id, "--output-file", out.string()}),
          "pkcs11-tool --read-object");
    std::ifstream in(out, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::string> SoftHsm::ssh_keygen_lines() {
    const auto result = run({"ssh-keygen", "-D", softhsm_module()});
    check(result, "ssh-keygen -D");
    std::vector<std::string> lines;
    std::istringstream in(result.output);
    for (std::string line; std::getline(in, line);) {
        // Keeps lines that start with a key type, such as ssh-rsa or ecdsa-sha2-nistp256, and
        // drops whatever else the tool printed.
        if (line.rfind("ssh-", 0) == 0 || line.rfind("ecdsa-", 0) == 0) lines.push_back(line);
    }
    return lines;
}

}  // namespace quorv::testpeers
