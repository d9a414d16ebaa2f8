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
// function pointer of the same signature that runs it through `guarded`; guardedCallbackOr gives
// the answer for a failure where 0 would mean success. connectSignal, MainQueue::async,
// ThreadPool::submit and URLSchemeRegistry::load apply the boundary themselves. Where C code can
// be stopped and an exception should reach our caller (a parser), ExceptionCarrier carries it.
#include <exception>
#include <optional>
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

// Carries an exception across C code that calls back into ours, where the C code can be asked to
// stop (a parser's handlers): a handler runs through run(), which keeps what it raises and
// answers false (the caller then stops the C code, and later handlers are not run); once the C
// call has returned, rethrow() raises it again on our side.
class ExceptionCarrier {
public:
    template <typename Fn>
    bool run(Fn&& fn) noexcept {
        if (held_) return false;
        try {
            fn();
            return true;
        } catch (...) {
            held_ = std::current_exception();
            return false;
        }
    }
    void rethrow() {
        if (held_) std::rethrow_exception(std::exchange(held_, nullptr));
    }

private:
    std::exception_ptr held_;
};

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
    template <typename Function, auto... Failed>
    static R call(A... args) noexcept {
        if constexpr (sizeof...(Failed) == 0) {
            return guarded(kCallbackFromC, [&]() -> R { return Function{}(args...); });
        } else {
            const auto answer =
                guarded(kCallbackFromC, [&] { return std::optional<R>(Function{}(args...)); });
            return answer ? *answer : (static_cast<R>(Failed), ...);
        }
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

// The same, answering `Failed` to the C code when the function raised an exception (where a
// value-initialised answer would mean success, such as a transfer's "go on").
template <auto Failed, typename Function>
auto guardedCallbackOr(Function) {
    static_assert(std::is_class_v<Function> && std::is_empty_v<Function> &&
                      std::is_default_constructible_v<Function>,
                  "give a lambda without captures, or callable<&function>");
    using Shape = detail::CallbackShape<decltype(&Function::operator())>;
    return static_cast<typename Shape::Pointer>(&Shape::template call<Function, Failed>);
}

}  // namespace brv::platform
