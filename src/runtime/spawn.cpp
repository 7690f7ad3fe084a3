/*
 * Starts a coroutine that nobody awaits and routes the exception that ends it, if there is one, to
 * the optional handler.
 */
#include "runtime/spawn.hpp"

#include <boost/asio/co_spawn.hpp>

namespace quorv::runtime {

void spawn_detached(const boost::asio::any_io_executor& executor, boost::asio::awaitable<void> task,
                    TaskErrorHandler on_error) {
    boost::asio::co_spawn(executor, std::move(task),
                          [on_error = std::move(on_error)](std::exception_ptr error) {
                              // error is null after a normal end, and calling an empty
                              // std::function would throw.
                              if (!error || !on_error) return;
                              try {
                                  on_error(error);
                              } catch (...) {
                                  // A failing reporter must not take the worker down.
                              }
                          });
}

}  // namespace quorv::runtime
