// The tasks feeding the page's streams (a container's or a pod's log, files followed inside them),
// as their registries hold them: one per stream id the page chose.
#pragma once

#include <memory>
#include <string>
#include <unordered_map>

namespace quorv::container {

// The task feeding one stream. Aborting ends it: it sends nothing more and lets go of its engine
// or cluster.
class StreamHandle {
  public:
    virtual ~StreamHandle() = default;
    virtual void abort() noexcept = 0;
};

// The running tasks by stream id.
using StreamTable = std::unordered_map<std::string, std::shared_ptr<StreamHandle>>;

}  // namespace quorv::container
