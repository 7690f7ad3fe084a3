// Test peer: tests/peers/release_feed.py, an OpenTofu release feed over TLS on 127.0.0.1 with a
// throwaway CA, and its fixtures (a release's archive and SHA256SUMS, the latest-release answer).
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace quorv::testpeers {

class ReleaseFeedPeer {
  public:
    // Starts the feed over `work` with a sample release of each of `versions` (the first the
    // latest); waits (bounded) for its port.
    explicit ReleaseFeedPeer(std::filesystem::path work, std::vector<std::string> versions = {"1.8.0"});
    ~ReleaseFeedPeer();
    ReleaseFeedPeer(const ReleaseFeedPeer&) = delete;
    ReleaseFeedPeer& operator=(const ReleaseFeedPeer&) = delete;

    bool started() const { return !base_.empty(); }
    // https://127.0.0.1:PORT, the API base.
    const std::string& base() const { return base_; }
    // The download base: base() + "/opentofu/opentofu/releases/download".
    std::string downloads() const;
    std::filesystem::path ca() const { return work_ / "ca.pem"; }
    std::filesystem::path site() const { return work_ / "site"; }
    // The folder of version V's files ("v" + V), and the archive name of the Linux amd64 build.
    std::filesystem::path release_folder(const std::string& version) const;
    static std::string asset(const std::string& version);
    // Replaces the latest-release answer with {"tag_name": tag}; the raw text with `answer`.
    void set_latest_tag(const std::string& tag) const;
    void set_latest_answer(const std::string& answer) const;
    // The lines of the requests log ("<path> user-agent=<value or ->").
    std::string requests() const;

  private:
    std::filesystem::path work_;
    std::string base_;
    pid_t pid_ = -1;
};

// A gzip tar of `members` (name, content, mode), as release archives are; made with Python's
// tarfile so the reader under test is not its own writer.
std::string make_tar_gz(const std::vector<std::tuple<std::string, std::string, int>>& members);

}  // namespace quorv::testpeers
