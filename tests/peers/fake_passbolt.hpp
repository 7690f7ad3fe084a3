// Test support: the stand-in Passbolt client (tests/peers/fake_passbolt/passbolt) copied into a
// private folder of the test, with its scenario beside it and the record of its runs read back.
#pragma once

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace quorv::testpeers {

// An armored-looking private key the fake accepts (it checks the header line and, when the
// scenario names one, the exact text).
inline constexpr const char* kFakePassboltKey =
    "-----BEGIN PGP PRIVATE KEY BLOCK-----\n\nxcLYBGZfakeKeyForTestsOnly\n=AbCd\n"
    "-----END PGP PRIVATE KEY BLOCK-----\n";

struct FakePassboltRun {
    std::vector<std::string> argv;  // without the program
    boost::json::object env;        // the environment the client saw
    pid_t pid = -1;
    pid_t pgid = -1;
    std::vector<int> fds;       // descriptors open when it started (one of them lists the others)
    double start = 0;           // wall-clock seconds
    std::optional<double> end;  // none: the run never finished
    std::optional<int> exit;
};

class FakePassbolt {
  public:
    // A folder of its own (mode 0700) below `parent` (default: the system's temporary folder)
    // holding an executable copy named "passbolt".
    explicit FakePassbolt(const std::filesystem::path& parent = {});
    ~FakePassbolt();
    FakePassbolt(const FakePassbolt&) = delete;
    FakePassbolt& operator=(const FakePassbolt&) = delete;

    const std::filesystem::path& dir() const { return dir_; }
    std::filesystem::path program() const { return dir_ / "passbolt"; }

    // Writes "scenario.json" (see the fake's own description of its keys).
    void set_scenario(const boost::json::value& scenario) const;
    // The runs so far, in order of their start (a finished run is merged with its start record).
    std::vector<FakePassboltRun> runs() const;
    std::size_t finished_runs() const;
    // The pid of the process the fake left behind ("grandchild" in the scenario), once written.
    std::optional<pid_t> grandchild() const;

  private:
    std::filesystem::path dir_;
};

// True while a process with that pid exists and is not a zombie.
bool process_alive(pid_t pid);

}  // namespace quorv::testpeers
