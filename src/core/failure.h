#pragma once
// What went wrong: a kind, an English message, an optional message key with its parameters,
// the cause's text (always redacted) and an HTTP status where there is one.

#include <QList>
#include <QPair>
#include <QString>
#include <exception>
#include <optional>

namespace tavrin {

// Declaration order is part of the type.
enum class FailureKind { network, timeout, auth, blocked, badResponse, server, playback, storage, notFound, unknown };

QString failureKindName(FailureKind kind);

class Failure : public std::exception {
public:
    using Params = QList<QPair<QString, QString>>;

    Failure(FailureKind kind, QString message, std::optional<QString> messageKey = std::nullopt, Params params = {},
            std::optional<QString> cause = std::nullopt, std::optional<QString> stackTrace = std::nullopt,
            std::optional<int> status = std::nullopt);

    FailureKind kind;
    QString message;
    std::optional<QString> messageKey;
    Params params;
    std::optional<QString> cause;      // redacted text of the underlying error
    std::optional<QString> stackTrace;
    std::optional<int> status;

    bool isRetryable() const;
    std::optional<QString> param(const QString& name) const;
    // "Failure(server 503): The server reported an error (503)."
    QString toString() const;
    // A new failure with other words; the key is replaced only when one is given.
    Failure copyWith(const QString& newMessage, std::optional<QString> newKey = std::nullopt) const;

    const char* what() const noexcept override;
    bool operator==(const Failure& o) const;

private:
    mutable QByteArray _what;
};

// The factories of the common failures, with their English messages and keys.
namespace Failures {
Failure storage(std::optional<QString> cause = std::nullopt, std::optional<QString> stackTrace = std::nullopt);
Failure network(std::optional<QString> cause = std::nullopt, std::optional<QString> stackTrace = std::nullopt);
Failure timeout(std::optional<QString> cause = std::nullopt, std::optional<QString> stackTrace = std::nullopt);
Failure server(int status);
// The server redirected the request until the redirect limit: nothing ever answered it.
Failure redirectLoop(std::optional<QString> cause = std::nullopt);
Failure badResponse(std::optional<QString> cause = std::nullopt);
Failure notAPlaylist();
Failure notFound(const QString& what);
Failure blocked(const std::optional<QString>& who, const QString& host);
Failure auth(const std::optional<QString>& message = std::nullopt);
Failure unknown(std::optional<QString> cause = std::nullopt, std::optional<QString> stackTrace = std::nullopt);
Failure playback(const QString& message, std::optional<QString> cause, const QString& messageKey);

// Fixed failures, made once and shared.
const Failure& closed();      // "This connection was already closed."
const Failure& expired();     // "This subscription has expired."
const Failure& notXtream();    // not an Xtream Codes panel
} // namespace Failures

} // namespace tavrin
