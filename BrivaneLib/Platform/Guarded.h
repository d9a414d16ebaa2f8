#pragma once
// The one error boundary between C code and ours. GLib's main loop, signal emissions, the
// callbacks of asynchronous calls and the threads of the pool call into C++ code; an exception
// that left that code would unwind through C frames (or end the thread), and the program would
// end in std::terminate. Every such entry runs through `guarded`: an exception is logged in one
// line and dropped, and the caller gets a value-initialised result (FALSE, 0, nullptr). A
// FatalError keeps its meaning: it ends the program with status 1, on the main thread.
//
// Callbacks handed to C take the shape `guardedCallback(callable)`: `callable` is a lambda that
// captures nothing, or a named function given as `callable<&function>`; the result is a C
// function pointer of the same signature that runs it through `guarded`. connectSignal,
// MainQueue::async and ThreadPool::submit apply it themselves.
#include <exception>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>

namespace brv::platform {

// Errors the application cannot run past (see BRVFatal.h).
class FatalError : public std::runtime_error {
public:
    explicit FatalError(const std::string& message) : std::runtime_error(message) {}
};

// Logs the error and asks the application to quit with status 1 (on the main thread).
void endWithFatalError(const FatalError& error);

// Logs an exception that reached a boundary, "ERROR: <what> raised an exception: <message>";
// a FatalError ends the program instead. Never throws.
void reportEscapedException(const char* what, const std::exception_ptr& error) noexcept;

// Runs fn(); nothing it throws goes further.
template <typename Fn>
std::invoke_result_t<Fn&> guarded(const char* what, Fn&& fn) noexcept {
    using R = std::invoke_result_t<Fn&>;
    try {
        return fn();
    } catch (...) {
        reportEscapedException(what, std::current_exception());
    }
    if constexpr (!std::is_void_v<R>) return R{};
}

// A named function as a callable type, for guardedCallback and connectSignal.
template <auto F, typename = decltype(F)>
struct Callable;
template <auto F, typename R, typename... A>
struct Callable<F, R (*)(A...)> {
    R operator()(A... args) const { return F(args...); }
};
template <auto F, typename R, typename... A>
struct Callable<F, R (*)(A...) noexcept> {
    R operator()(A... args) const noexcept { return F(args...); }
};
template <auto F>
inline constexpr Callable<F> callable{};

namespace detail {
inline constexpr const char* kCallbackFromC = "A callback from the main loop";

template <typename Member>
struct CallbackShape;
template <typename C, typename R, typename... A>
struct CallbackShape<R (C::*)(A...) const> {
    using Pointer = R (*)(A...);
    template <typename Function>
    static R call(A... args) noexcept {
        return guarded(kCallbackFromC, [&]() -> R { return Function{}(args...); });
    }
};
template <typename C, typename R, typename... A>
struct CallbackShape<R (C::*)(A...) const noexcept> : CallbackShape<R (C::*)(A...) const> {};
}  // namespace detail

// A C function pointer that runs `function` (a lambda without captures, or callable<&f>)
// through `guarded`.
template <typename Function>
auto guardedCallback(Function) {
    static_assert(std::is_class_v<Function> && std::is_empty_v<Function> &&
                      std::is_default_constructible_v<Function>,
                  "give a lambda without captures, or callable<&function>");
    using Shape = detail::CallbackShape<decltype(&Function::operator())>;
    return static_cast<typename Shape::Pointer>(&Shape::template call<Function>);
}

}  // namespace brv::platform
