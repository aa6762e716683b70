#pragma once
// The seek bar's arithmetic and input: where the thumb stands, which target a tap or a drag asks
// for (pulled into the cached ranges for live items), and whether the painted picture changed.
// The Qt Quick item only paints what this object says.

#include "features/player/cache_state.h"

#include <QList>
#include <QObject>
#include <QVariantList>
#include <optional>

namespace tavrin {

// Where t lies in range, 0..1; 0 for a range shorter than a microsecond.
double fractionOf(TimeSpan t, const CachedRange& range);
// The time at fraction f (kept within 0..1) of range, in whole microseconds.
TimeSpan timeAt(const CachedRange& range, double f);

class BufferedSeekBarState : public QObject {
    Q_OBJECT
    Q_PROPERTY(double shownFraction READ shownFraction NOTIFY paintChanged)
    Q_PROPERTY(QVariantList rangeFractions READ rangeFractions NOTIFY paintChanged) // [[from, to], ...]
    Q_PROPERTY(bool dragging READ dragging NOTIFY paintChanged)
    Q_PROPERTY(bool clampToCache READ clampToCache WRITE setClampToCache NOTIFY inputChanged)
    Q_PROPERTY(qint64 windowStartMs READ windowStartMs NOTIFY inputChanged)
    Q_PROPERTY(qint64 windowEndMs READ windowEndMs NOTIFY inputChanged)
public:
    explicit BufferedSeekBarState(QObject* parent = nullptr);

    void setWindow(const CachedRange& window);
    void setPosition(TimeSpan position);
    void setRanges(const QList<CachedRange>& ranges);
    void setClampToCache(bool clamp);

    const CachedRange& window() const { return _window; }
    bool clampToCache() const { return _clamp; }
    std::optional<double> dragFraction() const { return _drag; }
    bool dragging() const { return _drag.has_value(); }

    // The time a drag fraction asks for.
    TimeSpan target(double fraction) const;
    double shownFraction() const;
    QVariantList rangeFractions() const;
    qint64 windowStartMs() const { return std::chrono::duration_cast<std::chrono::milliseconds>(_window.start).count(); }
    qint64 windowEndMs() const { return std::chrono::duration_cast<std::chrono::milliseconds>(_window.end).count(); }

    // Tap down, drag start and drag update: x within the bar of that width.
    void update(double x, double width);
    // Tap up, drag end and drag cancel: seeks once to where the pointer was last.
    void end();

    // For QML, in milliseconds.
    Q_INVOKABLE void setWindowMs(qint64 startMs, qint64 endMs);
    Q_INVOKABLE void setPositionMs(qint64 ms);
    // A list of {start, end} maps or [start, end] pairs in milliseconds.
    Q_INVOKABLE void setRangesMs(const QVariantList& ranges);
    Q_INVOKABLE void pointerMoved(double x, double width) { update(x, width); }
    Q_INVOKABLE void pointerReleased() { end(); }

Q_SIGNALS:
    // What the bar paints changed (thumb, window, ranges); nothing else repaints it.
    void paintChanged();
    void inputChanged();
    void scrubbed(std::optional<tavrin::TimeSpan> target);
    void seekRequested(tavrin::TimeSpan target);
    // The same for QML: -1 when the scrub ends.
    void scrubbedMs(qint64 ms);
    void seekRequestedMs(qint64 ms);

private:
    struct Painted {
        double x = 0;
        CachedRange window;
        QList<CachedRange> ranges;
        bool dragging = false;
        bool operator==(const Painted&) const = default;
    };
    Painted _painted() const;
    void _changed(const Painted& before);

    CachedRange _window;
    TimeSpan _position{0};
    QList<CachedRange> _ranges;
    bool _clamp = false;
    std::optional<double> _drag;
};

} // namespace tavrin
