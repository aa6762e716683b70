#pragma once
// The one stack of pages above the root. Screens push pages by address; a dialog or picker that
// returns a value is pushed with pushForResult and awaited, and the page answers with finish().
// Leaving a page any other way (back, pop to the root) answers null. The QML stack view follows
// the signals; tests drive the stack without a window.

#include "core/async.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QUrl>
#include <QVariant>
#include <memory>
#include <optional>

namespace tavrin {

class NavigationStack : public QObject {
    Q_OBJECT
    Q_PROPERTY(int depth READ depth NOTIFY depthChanged)

public:
    using QObject::QObject;
    ~NavigationStack() override;

    // Pages above the root.
    int depth() const { return int(_pages.size()); }
    QUrl top() const { return _pages.isEmpty() ? QUrl() : _pages.last().page; }

    Q_INVOKABLE void push(const QUrl& page, const QVariantMap& properties = {});
    // Resumes with the value the page finished with, or null when it was left without one.
    QCoro::Task<QVariant> pushForResult(QUrl page, QVariantMap properties = {});
    // Leaves the top page with `result` as its answer.
    Q_INVOKABLE void finish(const QVariant& result);
    // Leaves the top page without an answer (back, Escape).
    Q_INVOKABLE bool pop();
    Q_INVOKABLE void popToRoot();

Q_SIGNALS:
    void pushed(const QUrl& page, const QVariantMap& properties);
    void popped(int count);
    void depthChanged();

private:
    struct Answer {
        OneShot done;
        std::optional<QVariant> value;
    };
    struct Entry {
        QUrl page;
        std::shared_ptr<Answer> answer; // only for pages pushed for a result
    };
    void _leave(int count, const QVariant& topResult);

    QList<Entry> _pages;
};

} // namespace tavrin
