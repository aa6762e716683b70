/*
 * Delays reports of typed text with one clock timer. setText() updates the text at once and
 * restarts the timer, and changed() goes out when it ends.
 */
#include "features/live/search_field.h"

#include <QPointer>

namespace tavrin {

SearchField::SearchField(Clock& clock, int debounceMs, QObject* parent)
    : QObject(parent), _clock(clock), _debounceMs(debounceMs)
{
}

SearchField::~SearchField() { _cancel(); }

void SearchField::_cancel()
{
    if (_timer)
        _clock.cancel(*_timer);
    _timer.reset();
}

void SearchField::setText(const QString& text)
{
    if (_disposed || text == _text)
        return;
    _text = text;
    Q_EMIT textChanged();
    // Signals only the step between empty and filled, not each keystroke.
    if (_hasText != !text.isEmpty()) {
        _hasText = !text.isEmpty();
        Q_EMIT hasTextChanged();
    }
    _cancel();
    QPointer<SearchField> self(this);
    // The clock holds this callback, so it checks that the field still exists before touching it.
    _timer = _clock.schedule(_debounceMs, [self] {
        if (!self || self->_disposed)
            return;
        self->_timer.reset();
        Q_EMIT self->changed(self->_text);
    });
}

void SearchField::clear()
{
    if (_disposed)
        return;
    _cancel();
    const bool hadText = !_text.isEmpty();
    _text.clear();
    if (hadText)
        Q_EMIT textChanged();
    if (_hasText) {
        _hasText = false;
        Q_EMIT hasTextChanged();
    }
    // Reported even if the field was already empty.
    Q_EMIT changed(QString());
}

void SearchField::dispose()
{
    _cancel();
    _disposed = true;
}

} // namespace tavrin
