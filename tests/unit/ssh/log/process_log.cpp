#include "process_log.hpp"

#include <stdlib.h>

#include <memory>

#include "logging/filter.hpp"
#include "logging/subscriber.hpp"
#include "support/temp_home.hpp"

namespace quorv::ssh::log::logtest {

namespace {

// The test process's own log folder, removed when the process ends.
struct LogFolder {
    LogFolder() {
        std::string folder = (std::filesystem::temp_directory_path() / "quorv-ssh-log-XXXXXX").string();
        if (::mkdtemp(folder.data()) == nullptr) std::abort();
        path = folder;
    }
    LogFolder(const LogFolder&) = delete;
    LogFolder& operator=(const LogFolder&) = delete;
    ~LogFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    std::filesystem::path path;
};

}  // namespace

const std::filesystem::path& process_log_file() {
    static const LogFolder folder;
    static const std::filesystem::path path = [] {
        std::filesystem::path file = folder.path / "quorv.log";
        auto sink = logging::FileSink::open_append(file);
        if (!sink) std::abort();
        auto subscriber = std::make_shared<logging::Subscriber>();
        subscriber->add_output(logging::Filter::from_value("trace"), false, std::move(*sink));
        (void)logging::try_install_global(subscriber);
        return file;
    }();
    return path;
}

std::string process_log_text() {
    return quorv::test::read_file(process_log_file());
}

}  // namespace quorv::ssh::log::logtest
