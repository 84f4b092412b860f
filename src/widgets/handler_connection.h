#pragma once
// Every event handler of the program's windows is connected through connectHandler, which runs
// it inside runGuarded: an error that a handler raises ends that handler, is shown in the error
// box, and never reaches Qt's event loop.

#include <QObject>

#include <exception>
#include <utility>

namespace tamblewick {

namespace detail {
void showHandlerError(std::exception_ptr error) noexcept;
} // namespace detail

template <class Handler> void runGuarded(Handler&& handler) noexcept
{
    try {
        std::forward<Handler>(handler)();
    } catch (...) {
        detail::showHandlerError(std::current_exception());
    }
}

// Connects `signal` of `sender` to `(receiver->*handler)(control)`. The handler gets the control
// that raised the event, as every handler of the program does: `sender` itself, or the control
// that an object such as a ClickNotifier watches for it.
template <class Sender, class Signal, class Receiver>
QMetaObject::Connection connectHandler(Sender* sender, Signal signal, Receiver* receiver,
                                       void (Receiver::*handler)(QObject*), QObject* control = nullptr)
{
    QObject* const eventSource = control != nullptr ? control : sender;
    return QObject::connect(sender, signal, receiver, [eventSource, receiver, handler] {
        runGuarded([&] { (receiver->*handler)(eventSource); });
    });
}

} // namespace tamblewick
