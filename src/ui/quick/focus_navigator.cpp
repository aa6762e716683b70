#include "ui/quick/focus_navigator.h"

#include <QCoreApplication>
#include <QEasingCurve>
#include <QKeyEvent>
#include <QPropertyAnimation>
#include <QQuickItem>
#include <QQuickWindow>
#include <algorithm>
#include <limits>

namespace tavrin {
namespace {

bool isItemView(const QQuickItem* item)
{
    return item->inherits("QQuickItemView");
}

bool isScope(const QQuickItem* item)
{
    // Pages mark themselves; a popup's item is always a scope of its own.
    return item->property("navigationScope").toBool() || item->inherits("QQuickPopupItem");
}

QQuickItem* scopeOf(QQuickItem* item, QQuickWindow* window)
{
    for (QQuickItem* p = item; p; p = p->parentItem()) {
        if (isScope(p))
            return p;
    }
    if (window) {
        // The topmost open popup takes the keys; otherwise the whole window.
        return window->contentItem();
    }
    return nullptr;
}

bool isAncestorOf(const QQuickItem* ancestor, const QQuickItem* item)
{
    for (const QQuickItem* p = item ? item->parentItem() : nullptr; p; p = p->parentItem()) {
        if (p == ancestor)
            return true;
    }
    return false;
}

void collect(QQuickItem* item, const QQuickItem* from, QList<QQuickItem*>& out)
{
    if (!item->isVisible() || !item->isEnabled() || item->opacity() <= 0.0)
        return;
    const bool sized = item->width() > 0 && item->height() > 0;
    if (isItemView(item)) {
        // A list or grid is entered as a whole unless the focus is already inside it.
        if (sized && item != from && !isAncestorOf(item, from) && item->property("count").toInt() > 0) {
            out << item;
            return;
        }
    } else if (item != from && sized && item->activeFocusOnTab() && !isAncestorOf(item, from)
               && !isAncestorOf(from, item)) {
        out << item;
    }
    for (QQuickItem* child : item->childItems()) {
        if (isScope(child) && !isAncestorOf(child, from) && child != from)
            continue; // another page or popup
        collect(child, from, out);
    }
}

QRectF sceneRect(const QQuickItem* item)
{
    return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
}

} // namespace

void FocusNavigator::install(QQuickWindow* window)
{
    if (!window || _window == window)
        return;
    if (_window) {
        _window->removeEventFilter(this);
        if (_window->contentItem())
            _window->contentItem()->removeEventFilter(this);
    }
    QObject::disconnect(_focusWatch);
    _window = window;
    window->installEventFilter(this);
    window->contentItem()->installEventFilter(this);
    _focusWatch = connect(window, &QQuickWindow::activeFocusItemChanged, this, &FocusNavigator::_showFocus);
}

// The toolkit's controls show their focus only when it came by Tab. Focus given back by a page
// that closed, by a dialog, or by the window being activated (each with another reason) would
// stand unseen until a key is pressed: while the keys drive, any reason but the mouse counts as
// the keyboard's here. After a click it stays unseen until a key is pressed.
void FocusNavigator::_showFocus()
{
    QQuickItem* item = _window ? _window->activeFocusItem() : nullptr;
    if (!item || !_byKeys)
        return;
    const QVariant reason = item->property("focusReason");
    if (!reason.isValid())
        return;
    switch (Qt::FocusReason(reason.toInt())) {
    case Qt::OtherFocusReason:
    case Qt::ActiveWindowFocusReason:
    case Qt::PopupFocusReason:
    case Qt::MenuBarFocusReason:
    case Qt::NoFocusReason:
        item->setProperty("focusReason", QVariant::fromValue(Qt::TabFocusReason));
        break;
    default:
        break;
    }
}

bool FocusNavigator::types(const QString& text, int modifiers)
{
    if (text.isEmpty() || (modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)))
        return false;
    for (char32_t c : text.toUcs4()) {
        if (!QChar::isPrint(c))
            return false;
    }
    return true;
}

void FocusNavigator::forwardKey(QQuickItem* target, int key, int modifiers, const QString& text)
{
    if (!target)
        return;
    QKeyEvent press(QEvent::KeyPress, key, Qt::KeyboardModifiers(modifiers), text);
    QCoreApplication::sendEvent(target, &press);
}

void FocusNavigator::_setByKeys(bool byKeys)
{
    if (_byKeys == byKeys)
        return;
    _byKeys = byKeys;
    Q_EMIT byKeysChanged();
}

bool FocusNavigator::eventFilter(QObject* watched, QEvent* event)
{
    if (!_window)
        return false;
    if (watched == _window.data()) {
        switch (event->type()) {
        case QEvent::KeyPress:
            // A modifier alone (Ctrl held with a click) is no step of the keyboard's.
            switch (static_cast<QKeyEvent*>(event)->key()) {
            case Qt::Key_Shift:
            case Qt::Key_Control:
            case Qt::Key_Alt:
            case Qt::Key_Meta:
            case Qt::Key_AltGr:
                break;
            default:
                _setByKeys(true);
            }
            break;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::TouchBegin:
        case QEvent::TabletPress:
            _setByKeys(false);
            break;
        default:
            break;
        }
        return false;
    }
    if (event->type() != QEvent::KeyPress || watched != _window->contentItem())
        return false;
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->modifiers() & ~(Qt::KeypadModifier))
        return false;
    int direction = -1;
    switch (key->key()) {
    case Qt::Key_Left: direction = Left; break;
    case Qt::Key_Right: direction = Right; break;
    case Qt::Key_Up: direction = Up; break;
    case Qt::Key_Down: direction = Down; break;
    default: return false;
    }
    QQuickItem* focused = _window->activeFocusItem();
    if (focused == _window->contentItem())
        focused = nullptr;
    if (!focused) {
        // Nothing has the focus: the first item in the focus order takes it.
        QQuickItem* first = _window->contentItem()->nextItemInFocusChain(true);
        if (first && first != _window->contentItem()) {
            first->forceActiveFocus(Qt::TabFocusReason);
            return true;
        }
        return false;
    }
    return move(focused, direction);
}

QQuickItem* FocusNavigator::neighbour(QQuickItem* from, int direction) const
{
    QQuickWindow* window = from ? from->window() : _window.data();
    if (!from && window)
        from = window->activeFocusItem();
    if (!from)
        return nullptr;
    QQuickItem* scope = scopeOf(from, window);
    if (!scope)
        return nullptr;
    QList<QQuickItem*> items;
    for (QQuickItem* child : scope->childItems()) {
        if (isScope(child) && !isAncestorOf(child, from) && child != from)
            continue;
        collect(child, from, items);
    }
    QList<QRectF> rects;
    rects.reserve(items.size());
    for (QQuickItem* item : items)
        rects << sceneRect(item);
    const int i = nearest(sceneRect(from), rects, Direction(direction));
    return i < 0 ? nullptr : items.at(i);
}

bool FocusNavigator::move(QQuickItem* from, int direction)
{
    QQuickItem* next = neighbour(from, direction);
    if (!next)
        return false;
    next->forceActiveFocus(Qt::TabFocusReason);
    return true;
}

int FocusNavigator::nearest(const QRectF& from, const QList<QRectF>& candidates, Direction direction)
{
    int best = -1;
    double bestScore = std::numeric_limits<double>::max();
    double bestCentre = std::numeric_limits<double>::max();
    int fallback = -1;
    double fallbackMajor = std::numeric_limits<double>::max();
    double fallbackCentre = std::numeric_limits<double>::max();
    for (int i = 0; i < candidates.size(); ++i) {
        const QRectF& c = candidates.at(i);
        double major = 0;
        double minor = 0;
        bool ahead = false;
        // The gap across the direction: 0 when the two overlap there.
        auto gap = [](double a0, double a1, double b0, double b1) { return std::max({0.0, b0 - a1, a0 - b1}); };
        switch (direction) {
        case Right:
            ahead = c.left() > from.center().x() && c.right() > from.right();
            major = std::max(0.0, c.left() - from.right());
            minor = gap(from.top(), from.bottom(), c.top(), c.bottom());
            break;
        case Left:
            ahead = c.right() < from.center().x() && c.left() < from.left();
            major = std::max(0.0, from.left() - c.right());
            minor = gap(from.top(), from.bottom(), c.top(), c.bottom());
            break;
        case Down:
            ahead = c.top() > from.center().y() && c.bottom() > from.bottom();
            major = std::max(0.0, c.top() - from.bottom());
            minor = gap(from.left(), from.right(), c.left(), c.right());
            break;
        case Up:
            ahead = c.bottom() < from.center().y() && c.top() < from.top();
            major = std::max(0.0, from.top() - c.bottom());
            minor = gap(from.left(), from.right(), c.left(), c.right());
            break;
        }
        if (!ahead)
            continue;
        const QPointF d = c.center() - from.center();
        const double centre = d.x() * d.x() + d.y() * d.y();
        // Only what lies in line with the item: moving right at the end of a row stays, rather
        // than jumping into another row further down.
        if (minor > 0) {
            // Up and down still reach what stands above or below off to one side (an app bar's
            // button over a page's actions), the nearest first, when nothing is in line.
            const bool vertical = direction == Up || direction == Down;
            if (vertical && (major < fallbackMajor || (major == fallbackMajor && centre < fallbackCentre))) {
                fallback = i;
                fallbackMajor = major;
                fallbackCentre = centre;
            }
            continue;
        }
        const double score = major;
        if (score < bestScore || (score == bestScore && centre < bestCentre)) {
            best = i;
            bestScore = score;
            bestCentre = centre;
        }
    }
    return best >= 0 ? best : fallback;
}

double FocusNavigator::scrollTarget(double start, double extent, double viewport, double alignment,
                                    double origin, double contentExtent)
{
    const double wanted = start - std::clamp(alignment, 0.0, 1.0) * (viewport - extent);
    const double last = origin + std::max(0.0, contentExtent - viewport);
    return std::clamp(wanted, origin, last);
}

void FocusNavigator::scrollIntoView(QQuickItem* item, double alignment)
{
    if (!item || !item->isVisible())
        return;
    // The nearest view that can scroll: a list as tall as its content (laid out in a page that
    // scrolls) is passed over for the page.
    QQuickItem* flickable = nullptr;
    for (QQuickItem* p = item->parentItem(); p; p = p->parentItem()) {
        if (p->inherits("QQuickFlickable")
            && (p->property("contentHeight").toDouble() > p->height() || p->property("contentWidth").toDouble() > p->width())) {
            flickable = p;
            break;
        }
    }
    if (!flickable)
        return;
    auto* content = flickable->property("contentItem").value<QQuickItem*>();
    if (!content)
        return;
    const QRectF r = item->mapRectToItem(content, QRectF(0, 0, item->width(), item->height()));
    auto animate = [flickable](const char* property, double to) {
        const double from = flickable->property(property).toDouble();
        if (qFuzzyCompare(from + 1.0, to + 1.0))
            return;
        auto* animation = new QPropertyAnimation(flickable, property, flickable);
        animation->setDuration(scrollMs);
        animation->setEasingCurve(QEasingCurve::OutCubic);
        animation->setStartValue(from);
        animation->setEndValue(to);
        animation->start(QAbstractAnimation::DeleteWhenStopped);
    };
    const double h = flickable->height();
    const double contentHeight = flickable->property("contentHeight").toDouble();
    if (contentHeight > h)
        animate("contentY", scrollTarget(r.y(), r.height(), h, alignment,
                                         flickable->property("originY").toDouble(), contentHeight));
    const double w = flickable->width();
    const double contentWidth = flickable->property("contentWidth").toDouble();
    if (contentWidth > w)
        animate("contentX", scrollTarget(r.x(), r.width(), w, alignment,
                                         flickable->property("originX").toDouble(), contentWidth));
}

} // namespace tavrin
