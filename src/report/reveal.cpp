// Showing the report file in the desktop's file manager: the FileManager1 interface on the
// session bus selects it; without one, the folder is opened with xdg-open.
#include <sys/wait.h>
#include <systemd/sd-bus.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "process/environment.hpp"
#include "process/spawn.hpp"
#include "report/report.hpp"

namespace quorv::report {

namespace {

std::string file_uri(const std::filesystem::path& path) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string uri = "file://";
    for (unsigned char c : path.string()) {
        if (std::isalnum(c) || std::strchr("/-._~", c)) {
            uri += static_cast<char>(c);
        } else {
            uri += '%';
            uri += kHex[c >> 4];
            uri += kHex[c & 15];
        }
    }
    return uri;
}

bool show_with_file_manager(const std::filesystem::path& file) {
    sd_bus* bus = nullptr;
    if (sd_bus_open_user(&bus) < 0) return false;
    std::string uri = file_uri(file);
    sd_bus_message* call = nullptr;
    int r = sd_bus_message_new_method_call(bus, &call, "org.freedesktop.FileManager1",
                                           "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
                                           "ShowItems");
    if (r >= 0) r = sd_bus_message_append(call, "as", 1, uri.c_str());
    if (r >= 0) r = sd_bus_message_append(call, "s", "");
    if (r >= 0) r = sd_bus_call(bus, call, 5'000'000, nullptr, nullptr);
    sd_bus_message_unref(call);
    sd_bus_flush_close_unref(bus);
    return r >= 0;
}

Status open_folder(const std::filesystem::path& folder) {
    const char* path = std::getenv("PATH");
    const auto program = process::find_program("xdg-open", path ? path : "");
    if (!program) return make_error("Cannot open the file manager: " + std::string(std::strerror(ENOENT)));
    const std::vector<std::string> argv{"xdg-open", folder.string()};
    // In a group of its own with every signal at its default (the application ignores SIGPIPE; the
    // file manager gets the default back) and only the three standard streams of ours. Not ended
    // with the application: the file manager it may leave behind is the user's.
    auto pid = process::spawn(process::SpawnSpec{.program = program->string(),
                                                 .argv = argv,
                                                 .in = process::Stdio::inherit(),
                                                 .out = process::Stdio::inherit(),
                                                 .err = process::Stdio::inherit()});
    if (!pid) return make_error("Cannot open the file manager: " + pid.error().message);
    int status = 0;
    while (::waitpid(*pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return make_error("Cannot open the file manager.");
    return ok_status();
}

}  // namespace

Status reveal_problem_report(const std::filesystem::path& data_dir) {
    const auto file = std::filesystem::absolute(data_dir / "logs" / kReportFileName);
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec)) {
        return make_error("The problem report " + file.string() + " has not been written yet.");
    }
    if (show_with_file_manager(file)) return ok_status();
    return open_folder(file.parent_path());
}

}  // namespace quorv::report
