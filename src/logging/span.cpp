/*
 * Keeps a stack of the live spans for each thread, outermost first, for the formatter to read.
 */
#include <algorithm>

#include "logging/event.hpp"

namespace quorv::logging {

namespace {
thread_local std::vector<const Span*> span_stack;
}

Span::Span(std::string name, std::vector<Field> fields) : name_(std::move(name)), fields_(std::move(fields)) {
    span_stack.push_back(this);
}

Span::~Span() {
    // Searches from the newest span, yet also finds one that ends out of order.
    auto it = std::find(span_stack.rbegin(), span_stack.rend(), this);
    if (it != span_stack.rend()) span_stack.erase(std::next(it).base());
}

// The view holds only until this thread's stack next changes.
std::span<const Span* const> Span::current() noexcept {
    return span_stack;
}

}  // namespace quorv::logging
