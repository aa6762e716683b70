/*
 * Copies a failure into plain values that a view can bind to. Icon and title key depend on the
 * kind alone. The body is either left as key and parameters for the view to look up, or resolved
 * by body() against a given AppText.
 */
#include "ui/failure_presentation.h"

#include "l10n/app_text.h"

namespace tavrin {

FailureFacts::FailureFacts(const Failure& failure)
    : valid(true)
    , kind(failureKindName(failure.kind))
    , icon(iconFor(failure.kind))
    , titleKey(titleKeyFor(failure.kind))
    , messageKey(failure.messageKey.value_or(QString()))
    , message(failure.message)
    , retryable(failure.isRetryable())
{
    // Each pair is wrapped in a QVariant because streaming a bare QVariantList would append its
    // two items flat instead of as one entry.
    for (const auto& [name, value] : failure.params)
        params << QVariant(QVariantList{name, value});
}

QString FailureFacts::iconFor(FailureKind kind)
{
    switch (kind) {
    case FailureKind::network: return QStringLiteral("wifi_off");
    case FailureKind::timeout: return QStringLiteral("hourglass_disabled");
    case FailureKind::auth: return QStringLiteral("lock_outline");
    case FailureKind::blocked: return QStringLiteral("shield");
    case FailureKind::playback: return QStringLiteral("videocam_off");
    case FailureKind::storage: return QStringLiteral("sd_card_alert");
    case FailureKind::notFound: return QStringLiteral("search_off");
    case FailureKind::badResponse:
    case FailureKind::server:
    case FailureKind::unknown: return QStringLiteral("error_outline");
    }
    // Reached only by a value outside the enumerators above, as a cast could produce.
    return QStringLiteral("error_outline");
}

QString FailureFacts::titleKeyFor(FailureKind kind)
{
    return QStringLiteral("failure.") + failureKindName(kind) + QStringLiteral(".title");
}

QString FailureFacts::body(const Failure& failure, const AppText& text)
{
    if (!failure.messageKey)
        return failure.message;
    AppText::Args args;
    for (const auto& [name, value] : failure.params)
        args.append({name, value});
    return text.call(*failure.messageKey, args);
}

} // namespace tavrin
