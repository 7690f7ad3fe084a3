/*
 * Finds the subscriber for the calling thread and hands each event to the outputs whose filters
 * admit it. A ScopedDefault on the thread wins over the process-wide subscriber, which can be
 * installed only once. max_level_hint is a cheap first test shared by the threads: it is raised
 * before a subscriber comes into use and not lowered afterwards, so it may let too much through,
 * and the filters then decide.
 */
#include "logging/subscriber.hpp"

#include <new>

#include "logging/fault_hook.hpp"
#include "logging/log.hpp"

namespace quorv::logging {

namespace detail {
std::atomic<int> max_level_hint{0};
}

namespace {

// Storage that is never destroyed: the process-wide subscriber must outlive every thread that
// may still log while the process exits.
template <class T>
class Immortal {
  public:
    Immortal() { new (&storage_) T(); }
    // The storage is declared as bytes; launder gives a valid pointer to the T built in them.
    T& get() { return *std::launder(reinterpret_cast<T*>(&storage_)); }

  private:
    alignas(T) unsigned char storage_[sizeof(T)];
};

// `owner` keeps the subscriber alive and is set once under the mutex. `current` is the same
// pointer for readers, who take no lock.
struct GlobalSlot {
    std::mutex mutex;
    std::shared_ptr<const Subscriber> owner;
    std::atomic<const Subscriber*> current{nullptr};
};

GlobalSlot& global_slot() {
    // Built on first use, so code that logs before main finds it ready.
    static Immortal<GlobalSlot> slot;
    return slot.get();
}

thread_local const Subscriber* thread_default = nullptr;

const Subscriber* current_subscriber() noexcept {
    if (thread_default) return thread_default;
    return global_slot().current.load(std::memory_order_acquire);
}

void raise_hint(LevelFilter level) {
    int wanted = static_cast<int>(level);
    int seen = detail::max_level_hint.load();
    // A failed exchange reloads `seen`, so the loop also ends when another thread got further:
    // wanting 3, it stops on finding 4.
    while (seen < wanted && !detail::max_level_hint.compare_exchange_weak(seen, wanted)) {
    }
}

}  // namespace

void install_spdlog_bridge(LevelFilter max_level);

bool detail::enabled_slow(Level level, std::string_view target) noexcept {
    const Subscriber* s = current_subscriber();
    return s && s->enabled(level, target);
}

void detail::dispatch(const Event& event) {
    if (const Subscriber* s = current_subscriber()) s->dispatch(event);
}

void Subscriber::add_output(Filter filter, bool ansi, std::unique_ptr<LineSink> sink) {
    outputs_.push_back(Output{std::move(filter), ansi, std::move(sink)});
}

bool Subscriber::enabled(Level level, std::string_view target) const noexcept {
    for (const auto& o : outputs_)
        if (o.filter.enabled(level, target)) return true;
    return false;
}

LevelFilter Subscriber::max_level() const noexcept {
    LevelFilter max = LevelFilter::Off;
    for (const auto& o : outputs_)
        if (static_cast<int>(o.filter.max_level()) > static_cast<int>(max)) max = o.filter.max_level();
    return max;
}

void Subscriber::dispatch(const Event& event) const {
    // Read on the logging thread, because each thread has its own span stack.
    auto spans = Span::current();
    for (const auto& o : outputs_) {
        // Tested again for each output, since enabled only says that at least one admits the
        // record.
        if (!o.filter.enabled(event.level, event.target)) continue;
        o.sink->write_line(format_line(event, spans, o.ansi));
    }
}

// The descriptors still belong to the sinks; callers must not close them.
std::vector<std::pair<int, bool>> Subscriber::raw_outputs(Level level, std::string_view target) const {
    std::vector<std::pair<int, bool>> out;
    for (const auto& o : outputs_) {
        int fd = o.sink->raw_fd();
        if (fd >= 0 && o.filter.enabled(level, target)) out.emplace_back(fd, o.ansi);
    }
    return out;
}

std::vector<std::pair<int, bool>> detail::raw_outputs(Level level, std::string_view target) {
    const Subscriber* s = current_subscriber();
    return s ? s->raw_outputs(level, target) : std::vector<std::pair<int, bool>>{};
}

Status try_install_global(std::shared_ptr<const Subscriber> subscriber) {
    auto& slot = global_slot();
    {
        std::lock_guard lock(slot.mutex);
        if (slot.owner) return make_error("a global default subscriber is already installed");
        slot.owner = std::move(subscriber);
        // Reads through the pointer, so `subscriber` must not be null.
        raise_hint(slot.owner->max_level());
        // Pairs with the acquire load in current_subscriber: a thread that sees the pointer also
        // sees the finished subscriber. `owner` does not change after this, so it can be read
        // below without the lock.
        slot.current.store(slot.owner.get(), std::memory_order_release);
    }
    install_spdlog_bridge(slot.owner->max_level());
    return ok_status();
}

void install_global(std::shared_ptr<const Subscriber> subscriber) {
    if (!try_install_global(std::move(subscriber)).ok()) fatal("failed to set global default subscriber");
}

// Remembers the thread's earlier default so that scopes can nest. They must end on the thread that
// began them, in reverse order, because the destructor puts the saved pointer back.
ScopedDefault::ScopedDefault(std::shared_ptr<const Subscriber> subscriber)
    : subscriber_(std::move(subscriber)), previous_(thread_default) {
    raise_hint(subscriber_->max_level());
    thread_default = subscriber_.get();
}

ScopedDefault::~ScopedDefault() {
    thread_default = previous_;
}

}  // namespace quorv::logging
