#include "app/context_thread.hpp"

#include <pthread.h>

#include <memory>

#include "core/thread_name.hpp"
#include "logging/fault_hook.hpp"

namespace quorv::app {

namespace {

struct ThreadWork {
    std::string name;
    std::function<void()> work;
};

void* thread_main(void* arg) {
    std::unique_ptr<ThreadWork> w(static_cast<ThreadWork*>(arg));
    set_thread_name(w->name);
    logging::prepare_thread_for_faults();
    w->work();
    return nullptr;
}

}  // namespace

Status run_on_big_stack(const std::string& name, std::function<void()> work, std::size_t stack_size) {
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) return make_error("unable to create thread with 8MiB stack");
    auto owned = std::make_unique<ThreadWork>(ThreadWork{name, std::move(work)});
    pthread_t thread;
    int rc = pthread_attr_setstacksize(&attr, stack_size);
    if (rc == 0) rc = pthread_create(&thread, &attr, thread_main, owned.get());
    pthread_attr_destroy(&attr);
    if (rc != 0) return make_error("unable to create thread with 8MiB stack");
    (void)owned.release();                // the thread owns it now
    (void)pthread_join(thread, nullptr);  // cannot fail: the thread was created joinable above
    return {};
}

}  // namespace quorv::app
