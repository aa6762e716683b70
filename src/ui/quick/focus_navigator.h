#pragma once
// Directional focus for Qt Quick, which has none of its own: an arrow key that the focused item
// and its parents leave unhandled moves the focus to the nearest visible, enabled item in that
// direction within the top page or popup. Lists and grids keep their own key navigation and
// are entered as a whole (their current item takes the focus); at their edges the key goes
// unhandled and comes here. Items in line with the focused one (overlapping it across the
// direction) are the candidates; the nearest wins, then the one whose centre is closest. Up and
// down fall back to the nearest item off to one side when nothing is in line. The focused
// item is brought into view by its nearest scrolling view.
//
// It also tells whether the user is driving by keys (`byKeys`): a press of the pointer or a touch
// ends that, any key starts it again. The focus outline shows only while it holds, so a click
// leaves no outline behind, and neither does the focus a closing dialog hands back after one.

#include <QObject>
#include <QPointer>
#include <QRectF>

class QQuickItem;
class QQuickWindow;

namespace tavrin {

class FocusNavigator : public QObject {
    Q_OBJECT
    // True until the pointer is pressed; true again from the next key.
    Q_PROPERTY(bool byKeys READ byKeys NOTIFY byKeysChanged)
public:
    enum Direction { Left, Right, Up, Down };
    Q_ENUM(Direction)

    static constexpr int scrollMs = 180;

    using QObject::QObject;

    // Listens for the arrow keys that reach the window's root item unhandled, follows whether the
    // keys or the pointer drive the window, and, while the keys do, shows the focus of every
    // control that gets it.
    Q_INVOKABLE void install(QQuickWindow* window);

    bool byKeys() const { return _byKeys; }
    // Moves the focus from `from` (or, when null, from the window's focused item) one step in the
    // direction; false when nothing lies that way.
    Q_INVOKABLE bool move(QQuickItem* from, int direction);
    // The item that `move` would choose, without moving.
    Q_INVOKABLE QQuickItem* neighbour(QQuickItem* from, int direction) const;
    // Scrolls the nearest view around `item` that can scroll so that the item sits at `alignment`
    // (0 leading edge, 1 trailing edge), easing out.
    Q_INVOKABLE void scrollIntoView(QQuickItem* item, double alignment);

    // Whether a key with this text and these modifiers types a character (a desktop user typing
    // into a field that is focused but not yet editing).
    Q_INVOKABLE static bool types(const QString& text, int modifiers);
    // Hands a key press to `target` as if it had been pressed there (the first character typed
    // into a field that starts editing with it).
    Q_INVOKABLE void forwardKey(QQuickItem* target, int key, int modifiers, const QString& text);

    // Where the view's content should stand so that an item occupying [start, start + extent) of
    // it sits at `alignment` in a viewport of `viewport`; kept within the content.
    static double scrollTarget(double start, double extent, double viewport, double alignment,
                               double origin, double contentExtent);
    // The candidate that lies nearest from `from` in the direction, or -1.
    static int nearest(const QRectF& from, const QList<QRectF>& candidates, Direction direction);

Q_SIGNALS:
    void byKeysChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void _showFocus();
    void _setByKeys(bool byKeys);

    QPointer<QQuickWindow> _window;
    QMetaObject::Connection _focusWatch;
    bool _byKeys = true;
};

} // namespace tavrin
