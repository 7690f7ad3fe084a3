/*
 * Decides which state moves are allowed and passes the accepted ones to the listeners. Each state
 * has a rank, and advance accepts only a higher one. An accepted move is queued in untold_ under
 * the same lock that changes state_, and one thread at a time empties the queue through deliver,
 * so a move may be told by another thread than the one that made it.
 */
#include "stream/state.hpp"

#include <string>
#include <utility>

namespace quorv::stream {

namespace {

// Closed and Failed share the last rank: neither may follow the other.
int rank(ConnectionState state) noexcept {
    switch (state) {
        case ConnectionState::NotConnected:
            return 0;
        case ConnectionState::Connecting:
            return 1;
        case ConnectionState::Connected:
            return 2;
        case ConnectionState::Closing:
            return 3;
        case ConnectionState::Closed:
        case ConnectionState::Failed:
            return 4;
    }
    return 4;
}

}  // namespace

std::string_view state_name(ConnectionState state) noexcept {
    switch (state) {
        case ConnectionState::NotConnected:
            return "not connected";
        case ConnectionState::Connecting:
            return "connecting";
        case ConnectionState::Connected:
            return "connected";
        case ConnectionState::Closing:
            return "closing";
        case ConnectionState::Closed:
            return "closed";
        case ConnectionState::Failed:
            return "failed";
    }
    return "failed";
}

bool is_final(ConnectionState state) noexcept {
    return rank(state) == 4;
}

// A listener added while accepted moves are still queued hears those too, because deliver copies
// the list anew for each move.
void StateMachine::listen(Listener listener) {
    std::lock_guard lock(mutex_);
    listeners_.push_back(std::move(listener));
}

Result<ConnectionState> StateMachine::advance(ConnectionState next) {
    ConnectionState previous;
    {
        std::lock_guard lock(mutex_);
        // Connecting (1) to Failed (4) passes; Closed to Failed (4 to 4) is refused, so the first
        // final state stays.
        if (rank(next) <= rank(state_)) {
            return make_error("The connection cannot go from " + std::string(state_name(state_)) + " to " +
                              std::string(state_name(next)) + ".");
        }
        previous = state_;
        state_ = next;
        untold_.push_back(next);
        // A listener that calls advance also returns here, without recursion; the caller may go on
        // before its move has been told.
        if (telling_) return previous;  // the thread already telling will tell this one too
        telling_ = true;
    }
    deliver();
    return previous;
}

ConnectionState StateMachine::current() const {
    std::lock_guard lock(mutex_);
    return state_;
}

void StateMachine::deliver() {
    for (;;) {
        ConnectionState state;
        std::vector<Listener> listeners;
        {
            std::lock_guard lock(mutex_);
            if (untold_.empty()) {
                // Cleared under the same lock that saw the queue empty: a move queued afterwards
                // finds telling_ false and starts its own delivery, so none is left untold.
                telling_ = false;
                return;
            }
            state = untold_.front();
            untold_.pop_front();
            listeners = listeners_;
        }
        for (const auto& listener : listeners) {
            try {
                listener(state);
            } catch (...) {
                // A listener that fails does not keep the others, or later moves, from being told.
            }
        }
    }
}

}  // namespace quorv::stream
