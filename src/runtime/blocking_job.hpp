// BlockingJob: one move-only call handed to the blocking pool (it may own a coroutine's completion
// handler, which cannot be copied).
#pragma once

#include <memory>
#include <type_traits>
#include <utility>

namespace quorv::runtime {

class BlockingJob {
  public:
    BlockingJob() = default;
    template <class F, class = std::enable_if_t<!std::is_same_v<std::decay_t<F>, BlockingJob>>>
    explicit BlockingJob(F f) : impl_(std::make_unique<Model<F>>(std::move(f))) {}

    explicit operator bool() const noexcept { return impl_ != nullptr; }
    void operator()() { impl_->run(); }

  private:
    struct Concept {
        virtual ~Concept() = default;
        virtual void run() = 0;
    };
    template <class F>
    struct Model final : Concept {
        explicit Model(F f) : fn(std::move(f)) {}
        void run() override { fn(); }
        F fn;
    };
    std::unique_ptr<Concept> impl_;
};

}  // namespace quorv::runtime
