// The known_hosts lookup measured against "ssh-keygen -F HOST -f FILE": reads the file, reads
// every line as the host-key check does (line errors included), prints the lines of HOST the way
// ssh-keygen -F does, and, given a key, answers the check's question for it.
//   knownhosts_bench_lookup [--all] HOST FILE [TYPE BASE64]
// The host-key check reads only the host's lines (parse_known_hosts_for_names); with --all every
// line of the file is read into entries first (parse_known_hosts_text), as a full listing would.
// Exit status 0 when HOST has a line, 1 when not, 2 on a usage or read error.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "ssh/knownhosts/digest.hpp"
#include "ssh/knownhosts/hostfile.hpp"

using namespace quorv::ssh::knownhosts;

namespace {

// The file mapped read-only: the text is read where the page cache holds it.
class MappedFile {
  public:
    explicit MappedFile(const char* path) {
        const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
        if (fd < 0) return;
        struct stat st {};
        if (::fstat(fd, &st) == 0) {
            size_ = static_cast<std::size_t>(st.st_size);
            ok_ = true;
            if (size_ > 0) {
                data_ = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
                if (data_ == MAP_FAILED) {
                    data_ = nullptr;
                    ok_ = false;
                }
            }
        }
        ::close(fd);
    }
    ~MappedFile() {
        if (data_ != nullptr) ::munmap(data_, size_);
    }
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    bool ok() const { return ok_; }
    std::string_view text() const {
        return data_ ? std::string_view(static_cast<const char*>(data_), size_) : "";
    }

  private:
    void* data_ = nullptr;
    std::size_t size_ = 0;
    bool ok_ = false;
};

// Line `number` (from 1) of the text.
std::string_view nth_line(std::string_view text, std::uint32_t number) {
    for (std::uint32_t i = 1; i < number; ++i) text.remove_prefix(text.find('\n') + 1);
    return text.substr(0, text.find('\n'));
}

}  // namespace

int main(int argc, char** argv) {
    const bool all = argc > 1 && std::string_view(argv[1]) == "--all";
    if (all) {
        --argc;
        ++argv;
    }
    if (argc != 3 && argc != 5) {
        std::cerr << "usage: " << argv[0] << " HOST FILE [TYPE BASE64]\n";
        return 2;
    }
    const std::string host = argv[1];
    const MappedFile file(argv[2]);
    if (!file.ok()) {
        std::cerr << argv[2] << ": cannot be read\n";
        return 2;
    }
    const std::string_view text = file.text();

    const std::vector<std::string> names{host};
    const auto parsed =
        all ? parse_known_hosts_text(text, argv[2]) : parse_known_hosts_for_names(text, argv[2], names);
    bool found = false;
    std::string out;
    for (const auto& entry : parsed.entries) {
        if (!entry_matches_name(entry, host)) continue;
        found = true;
        out += "# Host " + host + " found: line " + std::to_string(entry.line) + "\n";
        out += nth_line(text, entry.line);
        out += '\n';
    }
    if (argc == 5) {
        const auto blob = base64_decode(argv[4]);
        if (!blob) return 2;
        const auto answer = lookup_host_key(parsed.entries, names, argv[3], *blob);
        out += std::holds_alternative<lookup::Found>(answer) ? "# key found\n" : "# key not found\n";
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
    return found ? 0 : 1;
}
