/*
 * Sends a request's answers to its delegate through the callback queue. Each queued closure holds
 * a shared_ptr to the request, so the request outlives the work. askReplacement also blocks the
 * caller on a future until the delegate's choice arrives. Both methods need the request to be
 * owned by a shared_ptr, which make provides.
 */
#include "Platform/SystemExtensions/Request.hpp"

#include <future>

namespace sysext {

void Request::deliver(std::function<void(RequestDelegate&, const Request&)> answer) const {
    if (delegate_ == nullptr || !queue_) {
        return;
    }
    RequestDelegate* delegate = delegate_;
    queue_([delegate, answer = std::move(answer), self = shared_from_this()] { answer(*delegate, *self); });
}

ReplacementAction Request::askReplacement(const ExtensionProperties& existing,
                                          const ExtensionProperties& replacement) const {
    if (delegate_ == nullptr || !queue_) {
        return ReplacementAction::replace;
    }
    auto choice = std::make_shared<std::promise<ReplacementAction>>();
    auto answer = choice->get_future();
    RequestDelegate* delegate = delegate_;
    queue_([delegate, choice, existing, replacement, self = shared_from_this()] {
        choice->set_value(delegate->actionForReplacing(*self, existing, replacement));
    });
    // After this reset, the queued closure holds the only reference to the promise. If the queue
    // destroys that closure without running it, the broken promise makes get() throw future_error.
    choice.reset();
    try {
        return answer.get();
    } catch (const std::future_error&) {
        // The queue dropped the question (its receiver is gone).
        return ReplacementAction::replace;
    }
}

} // namespace sysext
