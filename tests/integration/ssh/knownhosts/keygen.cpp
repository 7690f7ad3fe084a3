/*
 * Runs ssh-keygen for the tests and reads back the public files it writes. make_key goes through
 * keygen and then read_public_file, and it throws on a failed run, while keygen itself hands the
 * exit status to its caller to check.
 */
#include "keygen.hpp"

#include <sstream>
#include <stdexcept>

#include "ssh/knownhosts/digest.hpp"
#include "support/temp_home.hpp"

namespace quorv::ssh::knownhosts::oracle {

PublicFile read_public_file(const std::filesystem::path& path) {
    std::istringstream line(quorv::test::read_file(path));
    PublicFile out;
    std::string base64;
    line >> out.type >> base64;
    auto blob = base64_decode(base64);
    if (!blob) throw std::runtime_error("not a public key file: " + path.string());
    out.path = path;
    out.blob = std::move(*blob);
    return out;
}

testpeers::RunResult keygen(const std::vector<std::string>& args) {
    std::vector<std::string> argv{"ssh-keygen"};
    argv.insert(argv.end(), args.begin(), args.end());
    return testpeers::run(argv, {{"TZ", "UTC"}});
}

PublicFile make_key(const std::filesystem::path& dir, const std::string& name, const std::string& type,
                    int bits) {
    const auto file = dir / name;
    std::vector<std::string> args{"-q", "-t", type, "-N", "", "-C", name, "-f", file.string()};
    if (bits != 0) args.insert(args.end(), {"-b", std::to_string(bits)});
    auto r = keygen(args);
    if (r.status != 0) throw std::runtime_error("ssh-keygen failed: " + r.output);
    // ssh-keygen puts the private key in file and the public one in file.pub. The private one
    // stays in dir, where tests later pass it to -s as a CA.
    return read_public_file(file.string() + ".pub");
}

}  // namespace quorv::ssh::knownhosts::oracle
