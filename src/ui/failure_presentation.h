#pragma once
// How a failure is shown: its icon and title by kind, its body from its message key and
// parameters (or its English message when it has no key), and whether a retry is offered.
// FailureView binds to the gadget; the rules live here.

#include "core/failure.h"

#include <QObject>
#include <QVariantList>

namespace tavrin {

class AppText;

class FailureFacts {
    Q_GADGET
    Q_PROPERTY(bool valid MEMBER valid)
    Q_PROPERTY(QString kind MEMBER kind)
    Q_PROPERTY(QString icon MEMBER icon)
    Q_PROPERTY(QString titleKey MEMBER titleKey)
    Q_PROPERTY(QString messageKey MEMBER messageKey)
    Q_PROPERTY(QString message MEMBER message)
    // [[name, value], ...] in the failure's order, for the lookup's placeholders.
    Q_PROPERTY(QVariantList params MEMBER params)
    Q_PROPERTY(bool retryable MEMBER retryable)

public:
    FailureFacts() = default;
    explicit FailureFacts(const Failure& failure);

    bool valid = false;
    QString kind;
    QString icon;
    QString titleKey;
    QString messageKey;
    QString message;
    QVariantList params;
    bool retryable = false;

    // The Material icon's name for a kind of failure.
    static QString iconFor(FailureKind kind);
    static QString titleKeyFor(FailureKind kind);
    // The body in the language of `text`.
    static QString body(const Failure& failure, const AppText& text);
};

} // namespace tavrin

Q_DECLARE_METATYPE(tavrin::FailureFacts)
