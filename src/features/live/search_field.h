#pragma once
// The search box's quiet time: a change is reported once the text has stayed as it is for the
// debounce, exactly as typed; clearing reports "" at once and drops a pending report.

#include "core/clock.h"

#include <QObject>
#include <QString>
#include <optional>

namespace tavrin {

class SearchField : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    Q_PROPERTY(bool hasText READ hasText NOTIFY hasTextChanged)
    Q_PROPERTY(int debounce READ debounce CONSTANT)
public:
    static constexpr int defaultDebounceMs = 220;

    explicit SearchField(Clock& clock = systemClock(), int debounceMs = defaultDebounceMs, QObject* parent = nullptr);
    ~SearchField() override;

    QString text() const { return _text; }
    bool hasText() const { return _hasText; }
    int debounce() const { return _debounceMs; }
    bool hasPendingReport() const { return _timer.has_value(); }

    void setText(const QString& text);
    Q_INVOKABLE void clear();
    // The field is gone: nothing is reported any more.
    Q_INVOKABLE void dispose();

Q_SIGNALS:
    void textChanged();
    void hasTextChanged();
    // The text as the user left it, untrimmed.
    void changed(const QString& text);

private:
    void _cancel();

    Clock& _clock;
    int _debounceMs;
    QString _text;
    bool _hasText = false;
    bool _disposed = false;
    std::optional<Clock::TimerId> _timer;
};

} // namespace tavrin
