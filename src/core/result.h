#pragma once
// Result<T>: Ok with a value or Err with a Failure. Fallible I/O returns it and never throws
// across a module edge; Result<T>::guard is the one place where exceptions become failures.

#include "core/failure.h"
#include "core/log.h"

#include <QCoro/QCoroTask>
#include <functional>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

namespace tavrin {

// The value of a Result that carries none.
struct Unit {
    bool operator==(const Unit&) const = default;
};

template <class T> struct Ok {
    T value;
};
template <class T> Ok(T) -> Ok<T>;
inline Ok<Unit> ok() { return Ok<Unit>{Unit{}}; }

struct Err {
    Failure failure;
};

namespace detail {
template <class T> struct IsOptional : std::false_type {};
template <class T> struct IsOptional<std::optional<T>> : std::true_type {};

template <class T> QString valueText(const T& v)
{
    if constexpr (std::is_same_v<T, Unit>) {
        return QStringLiteral("null");
    } else if constexpr (IsOptional<T>::value) {
        return v ? valueText(*v) : QStringLiteral("null");
    } else if constexpr (std::is_same_v<T, QString>) {
        return v;
    } else if constexpr (std::is_arithmetic_v<T>) {
        return QString::number(v);
    } else if constexpr (requires { v.toString(); }) {
        return v.toString();
    } else {
        return QStringLiteral("value");
    }
}
} // namespace detail

template <class T> class [[nodiscard]] Result {
public:
    using ValueType = T;

    Result(Ok<T> ok) : _v(std::in_place_index<0>, std::move(ok.value)) {}
    template <class U> requires(!std::is_same_v<U, T> && std::is_constructible_v<T, U>)
    Result(Ok<U> ok) : _v(std::in_place_index<0>, T(std::move(ok.value))) {}
    Result(Err err) : _v(std::in_place_index<1>, std::move(err.failure)) {}
    Result(Failure failure) : _v(std::in_place_index<1>, std::move(failure)) {}

    static Result err(Failure failure) { return Result(Err{std::move(failure)}); }

    bool isOk() const { return _v.index() == 0; }
    bool isErr() const { return _v.index() == 1; }
    explicit operator bool() const { return isOk(); }

    const T& value() const& { return std::get<0>(_v); }
    T& value() & { return std::get<0>(_v); }
    T&& value() && { return std::get<0>(std::move(_v)); }
    const Failure& failure() const { return std::get<1>(_v); }

    template <class F> auto map(F&& f) const& -> Result<std::invoke_result_t<F, const T&>>
    {
        using U = std::invoke_result_t<F, const T&>;
        if (isOk())
            return Ok<U>{f(value())};
        return Err{failure()};
    }

    template <class OnOk, class OnErr> auto fold(OnOk&& onOk, OnErr&& onErr) const
    {
        if (isOk())
            return onOk(value());
        return onErr(failure());
    }

    // The value when present; the fallback for an empty value and for an Err.
    template <class V> auto valueOr(V&& fallback) const
    {
        if constexpr (detail::IsOptional<T>::value) {
            using Inner = typename T::value_type;
            if (isOk() && value().has_value())
                return Inner(*value());
            return Inner(std::forward<V>(fallback));
        } else {
            if (isOk())
                return T(value());
            return T(std::forward<V>(fallback));
        }
    }

    QString toString() const
    {
        if (isOk())
            return QStringLiteral("Ok(") + detail::valueText(value()) + QLatin1Char(')');
        return QStringLiteral("Err(") + failure().toString() + QLatin1Char(')');
    }

    // Runs an asynchronous body. A thrown Failure gives Err with that very failure, unlogged; any
    // other exception is logged as an error under label and turned into a failure by onError.
    static QCoro::Task<Result<T>> guard(std::function<QCoro::Task<T>()> body, QString label,
                                        std::function<Failure(const QString& cause, const QString& stack)> onError)
    {
        std::optional<QString> problem;
        try {
            // Named locals, not temporaries, around co_await: g++ 12 destroys some temporaries
            // of a co_await expression twice.
            QCoro::Task<T> task = body();
            T value = co_await std::move(task);
            co_return Ok<T>{std::move(value)};
        } catch (const Failure& f) {
            co_return Err{f};
        } catch (const std::exception& e) {
            problem = QString::fromUtf8(e.what());
        } catch (...) {
            problem = QStringLiteral("unknown exception");
        }
        log().error(label, *problem);
        co_return Err{onError(*problem, QString())};
    }

    // The same for a synchronous body.
    template <class Body, class OnError> static Result<T> guardSync(Body&& body, const QString& label, OnError&& onError)
    {
        QString problem;
        try {
            return Ok<T>{body()};
        } catch (const Failure& f) {
            return Err{f};
        } catch (const std::exception& e) {
            problem = QString::fromUtf8(e.what());
        } catch (...) {
            problem = QStringLiteral("unknown exception");
        }
        log().error(label, problem);
        return Err{onError(problem, QString())};
    }

private:
    std::variant<T, Failure> _v;
};

using VoidResult = Result<Unit>;

// The storage failure maker in the shape guard wants.
inline Failure storageFailureOf(const QString& cause, const QString& stack)
{
    return Failures::storage(cause, stack.isEmpty() ? std::nullopt : std::optional<QString>(stack));
}

} // namespace tavrin
