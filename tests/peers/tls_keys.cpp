#include "peers/tls_keys.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <stdexcept>
#include <string>

#include "peers/process.hpp"

namespace quorv::testpeers {
namespace {

namespace fs = std::filesystem;

// /tmp/quorv-test-keys-<uid>, private to this user. It is the machine's /tmp and not TMPDIR, as the
// port locks' folder is: the keys are kept for every run on the machine, and a program given a
// temporary folder of its own (a benchmark's) would otherwise make them again and leave them there.
// A folder of that name that is a link, another user's, or open to anyone else is refused rather
// than trusted.
fs::path key_folder() {
    fs::path folder = fs::path("/tmp") / ("quorv-test-keys-" + std::to_string(::getuid()));
    ::mkdir(folder.c_str(), 0700);
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid() ||
        (st.st_mode & 077) != 0)
        throw std::runtime_error("the test key folder " + folder.string() + " is not this user's own");
    return folder;
}

}  // namespace

void write_rsa_key(const fs::path& dest, std::string_view role) {
    const fs::path folder = key_folder();
    const fs::path kept = folder / ("rsa2048-" + std::string(role) + ".pem");
    if (!fs::exists(kept)) {
        // Made under a name of this process's own and renamed into place, so that peers starting
        // at once in other processes read either no key or a whole one.
        const fs::path made = folder / (kept.filename().string() + "." + std::to_string(::getpid()));
        const auto result = run({"openssl", "genpkey", "-algorithm", "RSA", "-pkeyopt",
                                 "rsa_keygen_bits:2048", "-out", made.string()});
        if (result.status != 0) throw std::runtime_error("openssl genpkey failed: " + result.output);
        fs::rename(made, kept);
    }
    fs::remove(dest);
    fs::copy_file(kept, dest);
    fs::permissions(dest, fs::perms::owner_read | fs::perms::owner_write);
}

}  // namespace quorv::testpeers
