/*
 * Builds error values that can be thrown or passed around, and turns them into text for logs and
 * for `std::exception` users. The factories each pick a kind and an English sentence, in most
 * cases with a message key, and go through one constructor, where the cause's text is redacted.
 * The kind alone then decides whether a retry makes sense, and `what()` keeps the text it builds
 * inside the object.
 */
#include "core/failure.h"

#include "core/panel_error.h"
#include "core/redact.h"

namespace tavrin {

QString failureKindName(FailureKind kind)
{
    switch (kind) {
    case FailureKind::network: return QStringLiteral("network");
    case FailureKind::timeout: return QStringLiteral("timeout");
    case FailureKind::auth: return QStringLiteral("auth");
    case FailureKind::blocked: return QStringLiteral("blocked");
    case FailureKind::badResponse: return QStringLiteral("badResponse");
    case FailureKind::server: return QStringLiteral("server");
    case FailureKind::playback: return QStringLiteral("playback");
    case FailureKind::storage: return QStringLiteral("storage");
    case FailureKind::notFound: return QStringLiteral("notFound");
    case FailureKind::unknown: return QStringLiteral("unknown");
    }
    // Reached only by a value outside the enumerators, such as one cast from an int. With no
    // default in the switch, a compiler can warn when a new kind is left out above.
    return QStringLiteral("unknown");
}

// The cause is missing from the initialiser list because it is stored through `redact()` in the
// body. The other texts are stored as given.
Failure::Failure(FailureKind kind_, QString message_, std::optional<QString> messageKey_, Params params_,
                 std::optional<QString> cause_, std::optional<QString> stackTrace_, std::optional<int> status_)
    : kind(kind_), message(std::move(message_)), messageKey(std::move(messageKey_)), params(std::move(params_)),
      stackTrace(std::move(stackTrace_)), status(status_)
{
    // Causes are often Qt's or libmpv's error strings, which quote whole addresses.
    if (cause_)
        cause = redact(*cause_);
}

// The status plays no part: `server(404)` and `server(503)` are both retryable. A kind added to
// the enum counts as retryable until it is listed here.
bool Failure::isRetryable() const
{
    switch (kind) {
    case FailureKind::auth:
    case FailureKind::notFound:
    case FailureKind::storage:
        return false;
    default:
        return true;
    }
}

// The first entry with the name wins. `nullopt` means there is no such parameter, which differs
// from one whose value is empty.
std::optional<QString> Failure::param(const QString& name) const
{
    for (const auto& p : params)
        if (p.first == name)
            return p.second;
    return std::nullopt;
}

// Key, parameters, cause and stack trace are left out. Without a status the head is the kind
// alone, as in "Failure(network): ...".
QString Failure::toString() const
{
    QString head = failureKindName(kind);
    if (status)
        head += QLatin1Char(' ') + QString::number(*status);
    return QStringLiteral("Failure(") + head + QStringLiteral("): ") + message;
}

Failure Failure::copyWith(const QString& newMessage, std::optional<QString> newKey) const
{
    Failure f = *this;
    f.message = newMessage;
    if (newKey)
        f.messageKey = std::move(newKey);
    // The copy also took the cached text. If `what()` had been called on the original, the copy
    // would go on answering with the old message.
    f._what.clear();
    return f;
}

// The text is built on the first call and kept in the object, because the returned pointer must
// outlive the call. It is never empty once built, as it starts with "Failure(", so an empty cache
// means not built yet. Set the public fields before the first call: later changes do not reach the
// cached text.
const char* Failure::what() const noexcept
{
    if (_what.isEmpty())
        _what = toString().toUtf8();
    return _what.constData();
}

// `_what` is left out since it is only a cache: a failure stays equal to its twin after one of
// them was asked for `what()`. The parameters compare as a list, so their order counts.
bool Failure::operator==(const Failure& o) const
{
    return kind == o.kind && message == o.message && messageKey == o.messageKey && params == o.params && cause == o.cause
        && stackTrace == o.stackTrace && status == o.status;
}

namespace Failures {

Failure storage(std::optional<QString> cause, std::optional<QString> stackTrace)
{
    return Failure(FailureKind::storage, QStringLiteral("Could not read or write local data."),
                   QStringLiteral("failure.storage.body"), {}, std::move(cause), std::move(stackTrace));
}

Failure network(std::optional<QString> cause, std::optional<QString> stackTrace)
{
    return Failure(FailureKind::network, QStringLiteral("Could not reach the server. Check your internet connection."),
                   QStringLiteral("failure.network.body"), {}, std::move(cause), std::move(stackTrace));
}

Failure timeout(std::optional<QString> cause, std::optional<QString> stackTrace)
{
    return Failure(FailureKind::timeout, QStringLiteral("The server took too long to respond."),
                   QStringLiteral("failure.timeout.body"), {}, std::move(cause), std::move(stackTrace));
}

// The status goes to three places: the English sentence, the parameter for the keyed text, and the
// field that `toString()` prints after the kind.
Failure server(int status)
{
    return Failure(FailureKind::server, QStringLiteral("The server reported an error (%1).").arg(status),
                   QStringLiteral("failure.server.body"), {{QStringLiteral("status"), QString::number(status)}},
                   std::nullopt, std::nullopt, status);
}

// Shares the kind of `server()` but carries no status, so `toString()` begins "Failure(server):"
// without a number.
Failure redirectLoop(std::optional<QString> cause)
{
    return Failure(FailureKind::server,
                   QStringLiteral("The server sent the request round in circles and never answered it. Check the address."),
                   QStringLiteral("failure.server.redirectLoop"), {}, std::move(cause));
}

Failure badResponse(std::optional<QString> cause)
{
    return Failure(FailureKind::badResponse, QStringLiteral("The server sent a response this app could not read."),
                   QStringLiteral("failure.badResponse.body"), {}, std::move(cause));
}

Failure badResponseSaying(const QString& words)
{
    // A panel's words, shown as they are: a line of them, not a page.
    constexpr qsizetype kMaxWords = 300;
    // Line breaks and runs of spaces become single spaces before the length is measured, so the
    // limit counts only what will be shown.
    QString text = words.simplified();
    // The ellipsis counts towards the limit: 300 characters pass unchanged, while 301 are cut to
    // 299 plus the ellipsis, 300 again.
    if (text.size() > kMaxWords)
        text = text.left(kMaxWords - 1) + QChar(0x2026);
    return Failure(FailureKind::badResponse, text, std::nullopt, {}, QStringLiteral("the server said: ") + text);
}

Failure notAPlaylist()
{
    return Failure(FailureKind::badResponse,
                   QStringLiteral("That address answered, but it was not a playlist. Check the link."),
                   QStringLiteral("failure.badResponse.notPlaylist"));
}

// The argument opens the sentence, so pass a capitalised subject: "The list" gives "The list could
// not be found."
Failure notFound(const QString& what)
{
    return Failure(FailureKind::notFound, what + QStringLiteral(" could not be found."));
}

// The two sentences need separate keys, as only the second has a "who" parameter. An engaged but
// empty `who` takes the second form.
Failure blocked(const std::optional<QString>& who, const QString& host)
{
    if (!who)
        return Failure(FailureKind::blocked,
                       QStringLiteral("Something between this device and ") + host
                           + QStringLiteral(" blocked the connection before the sign-in reached the server."),
                       QStringLiteral("failure.blocked.body"), {{QStringLiteral("host"), host}});
    return Failure(FailureKind::blocked,
                   *who + QStringLiteral(" blocked the connection to ") + host
                       + QStringLiteral(" before the sign-in reached the server."),
                   QStringLiteral("failure.blocked.bodyBy"), {{QStringLiteral("host"), host}, {QStringLiteral("who"), *who}});
}

// A caller's own message goes without a key, so that it is not tied to the standard sentence about
// a rejected username or password.
Failure auth(const std::optional<QString>& message)
{
    if (!message)
        return Failure(FailureKind::auth, QStringLiteral("Your username or password was rejected."),
                       QStringLiteral("failure.auth.body"));
    return Failure(FailureKind::auth, *message);
}

Failure unknown(std::optional<QString> cause, std::optional<QString> stackTrace)
{
    return Failure(FailureKind::unknown, QStringLiteral("Something went wrong."), QStringLiteral("failure.unknown.body"),
                   {}, std::move(cause), std::move(stackTrace));
}

Failure playback(const QString& message, std::optional<QString> cause, const QString& messageKey)
{
    return Failure(FailureKind::playback, message, messageKey, {}, std::move(cause));
}

// The static is built on the first call, which C++ makes thread-safe, and the reference stays good
// until the program exits. For other words use `copyWith()`, which leaves the shared object alone.
const Failure& closed()
{
    static const Failure f(FailureKind::unknown, QStringLiteral("This connection was already closed."));
    return f;
}

// Being of kind auth, it is not retryable, unlike `closed()` and `notXtream()`.
const Failure& expired()
{
    static const Failure f(FailureKind::auth, QStringLiteral("This subscription has expired."),
                           QStringLiteral("failure.auth.expired"));
    return f;
}

const Failure& notXtream()
{
    static const Failure f(FailureKind::badResponse,
                           QStringLiteral("That address answered, but not like an Xtream server. Check the host and port."),
                           QStringLiteral("failure.badResponse.notXtream"));
    return f;
}

} // namespace Failures
} // namespace tavrin
