// One session's frame pacing, shared by its event pump and the commands: the acknowledgement
// record and the sink that holds the page's current outlet.
#pragma once

#include <memory>

#include "frames/pacing.hpp"
#include "rdp/frame_link.hpp"

namespace quorv::ipc::rdp_cmd {

class PacedFrames final : public rdp::FrameLink {
  public:
    explicit PacedFrames(std::shared_ptr<frames::FrameOutlet> outlet)
        : ack(std::make_shared<frames::FrameAck>()),
          sink(std::make_shared<frames::FrameSink>(std::move(outlet))) {}

    void acknowledge() override { ack->acknowledge(); }
    void request_refresh() override { ack->request_refresh(); }
    void reattach(std::shared_ptr<frames::FrameOutlet> outlet) override {
        (void)frames::attach_panel(*sink, *ack, std::move(outlet));
    }

    std::shared_ptr<frames::FrameAck> ack;
    std::shared_ptr<frames::FrameSink> sink;
};

}  // namespace quorv::ipc::rdp_cmd
