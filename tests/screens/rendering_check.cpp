#include "rendering_check.h"

#include <QFont>
#include <QImage>
#include <QJSValue>
#include <QQmlListReference>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <algorithm>
#include <cmath>
#include <optional>

namespace tavrin::test {

namespace {

// Beyond a pixel of rounding, two boxes touch rather than overlap.
constexpr qreal slack = 2.0;

struct Painted {
    QQuickItem* item;
    qreal opacity;  // the item's own opacity times its ancestors'
    QRectF clip;    // what its clipping ancestors and the window leave of the scene
};

// The items in the order they are drawn: children below zero under their parent, then the
// parent, then the other children; siblings by z, then by their order.
void paintOrder(QQuickItem* item, qreal opacity, QRectF clip, QList<Painted>& out)
{
    if (!item->isVisible())
        return;
    // A hover tip follows the pointer for a moment over whatever is there: it is not judged.
    if (item->inherits("QQuickPopupItem") && item->parent() && item->parent()->inherits("QQuickToolTip"))
        return;
    opacity *= item->opacity();
    if (opacity < 0.01)
        return;
    if (item->clip())
        clip = clip.intersected(item->mapRectToScene(item->clipRect()));
    QList<QQuickItem*> children = item->childItems();
    std::stable_sort(children.begin(), children.end(), [](QQuickItem* a, QQuickItem* b) { return a->z() < b->z(); });
    auto child = children.cbegin();
    for (; child != children.cend() && (*child)->z() < 0; ++child)
        paintOrder(*child, opacity, clip, out);
    out.push_back({item, opacity, clip});
    for (; child != children.cend(); ++child)
        paintOrder(*child, opacity, clip, out);
}

bool isText(const QQuickItem* item)
{
    return item->inherits("QQuickText") || item->inherits("QQuickTextInput") || item->inherits("QQuickTextEdit");
}

// An outlined icon is drawn, not written: judged as an icon all the same.
bool isDrawnIcon(const QQuickItem* item)
{
    return item->inherits("tavrin::IconOutline") && !item->property("name").toString().isEmpty();
}

bool isIcon(const QQuickItem* item)
{
    return isDrawnIcon(item)
        || (item->inherits("QQuickText") && item->property("font").value<QFont>().family() == QLatin1String("Material Icons"));
}

// Pictures: what they show is not known from the tree.
bool isPicture(const QQuickItem* item)
{
    return (item->inherits("QQuickImageBase") && item->property("status").toInt() == 1)
        || item->inherits("QQuickFramebufferObject");
}

bool isRectangle(const QQuickItem* item)
{
    return item->inherits("QQuickRectangle");
}

QString describe(const QQuickItem* item)
{
    QString text = (isDrawnIcon(item) ? item->property("name") : item->property("text")).toString().simplified();
    if (text.size() > 40)
        text = text.left(39) + QChar(0x2026);
    QString name = item->objectName();
    for (const QQuickItem* up = item->parentItem(); name.isEmpty() && up; up = up->parentItem())
        if (!up->objectName().isEmpty())
            name = QStringLiteral("in ") + up->objectName();
    return QStringLiteral("\"%1\" (%2%3)").arg(text, QString::fromLatin1(item->metaObject()->className()),
                                               name.isEmpty() ? QString() : QStringLiteral(", ") + name);
}

QString where(const QRectF& r)
{
    return QStringLiteral("%1,%2 %3x%4").arg(r.x(), 0, 'f', 0).arg(r.y(), 0, 'f', 0).arg(r.width(), 0, 'f', 0).arg(r.height(), 0, 'f', 0);
}

// ---- colours ----

double channel(double c)
{
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double luminance(const QColor& c)
{
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

double contrast(const QColor& a, const QColor& b)
{
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor over(const QColor& top, double alpha, const QColor& below)
{
    auto mix = [&](double t, double b) { return alpha * t + (1 - alpha) * b; };
    return QColor::fromRgbF(float(mix(top.redF(), below.redF())), float(mix(top.greenF(), below.greenF())),
                            float(mix(top.blueF(), below.blueF())));
}

// The colours a rectangle shows over a span of the scene: its colour, or those of its gradient
// at the span's ends.
QList<QColor> rectangleColours(QQuickItem* rect, const QRectF& span)
{
    QObject* gradient = rect->property("gradient").value<QJSValue>().toQObject();
    if (!gradient)
        gradient = rect->property("gradient").value<QObject*>();
    if (!gradient)
        return {rect->property("color").value<QColor>()};
    QQmlListReference stops(gradient, "stops");
    QList<QPair<qreal, QColor>> points;
    for (qsizetype i = 0; i < stops.count(); ++i)
        points.append({stops.at(i)->property("position").toReal(), stops.at(i)->property("color").value<QColor>()});
    std::sort(points.begin(), points.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    if (points.isEmpty())
        return {QColor(Qt::transparent)};
    const bool horizontal = gradient->property("orientation").toInt() == Qt::Horizontal;
    const QRectF local = rect->mapRectFromScene(span);
    auto at = [&](qreal p) {
        if (p <= points.first().first)
            return points.first().second;
        for (qsizetype i = 1; i < points.size(); ++i) {
            if (p <= points[i].first) {
                const qreal t = (p - points[i - 1].first) / std::max<qreal>(1e-6, points[i].first - points[i - 1].first);
                const QColor a = points[i - 1].second, b = points[i].second;
                return QColor::fromRgbF(float(a.redF() + t * (b.redF() - a.redF())), float(a.greenF() + t * (b.greenF() - a.greenF())),
                                        float(a.blueF() + t * (b.blueF() - a.blueF())), float(a.alphaF() + t * (b.alphaF() - a.alphaF())));
            }
        }
        return points.last().second;
    };
    const qreal size = horizontal ? rect->width() : rect->height();
    if (size <= 0)
        return {points.first().second};
    const qreal from = (horizontal ? local.left() : local.top()) / size;
    const qreal to = (horizontal ? local.right() : local.bottom()) / size;
    return {at(std::clamp<qreal>(from, 0, 1)), at(std::clamp<qreal>(to, 0, 1))};
}

// ---- geometry ----

// Where a text's letters are drawn: a text's laid-out lines; a field's text inside its padding,
// placed by its alignment.
QRectF paintedRect(QQuickItem* item)
{
    if (item->inherits("QQuickText") || isDrawnIcon(item))
        return item->mapRectToScene(item->boundingRect());
    const qreal left = item->property("leftPadding").toReal(), right = item->property("rightPadding").toReal();
    const qreal top = item->property("topPadding").toReal(), bottom = item->property("bottomPadding").toReal();
    const qreal room = std::max<qreal>(0, item->width() - left - right);
    const qreal width = std::min(room, item->property("contentWidth").toReal());
    const int align = item->property("effectiveHorizontalAlignment").toInt();
    const qreal x = align & Qt::AlignRight ? left + room - width : align & Qt::AlignHCenter ? left + (room - width) / 2 : left;
    return item->mapRectToScene(QRectF(x, top, width, std::max<qreal>(0, item->height() - top - bottom)));
}

// A rectangle's area without its rounded corners' outer parts.
QRectF solidArea(const Painted& p)
{
    QRectF r = p.item->mapRectToScene(QRectF(0, 0, p.item->width(), p.item->height()));
    if (isRectangle(p.item)) {
        const qreal inset = p.item->property("radius").toReal() * (1 - M_SQRT1_2);
        r.adjust(inset, inset, -inset, -inset);
    }
    return r.intersected(p.clip);
}

bool isAncestor(const QQuickItem* maybe, const QQuickItem* of)
{
    for (const QQuickItem* up = of->parentItem(); up; up = up->parentItem())
        if (up == maybe)
            return true;
    return false;
}

// The open popup (a menu, a dialog) an item is part of, if any.
QQuickItem* popupOf(QQuickItem* item)
{
    for (QQuickItem* up = item; up; up = up->parentItem())
        if (up->inherits("QQuickPopupItem"))
            return up;
    return nullptr;
}

// The row or cell of a list or grid that an item stands in.
QQuickItem* delegateOf(QQuickItem* item)
{
    for (QQuickItem* up = item; up && up->parentItem(); up = up->parentItem()) {
        QQuickItem* content = up->parentItem();
        if (content->parentItem() && content->parentItem()->inherits("QQuickItemView"))
            return up;
    }
    return nullptr;
}

// A list that reuses its rows keeps a released row where it stood, no longer drawn, until it is
// needed again. The rows of a list never lie on each other: two that do are such a row and one
// that is shown.
bool pooledTwins(QQuickItem* a, QQuickItem* b)
{
    QQuickItem* da = delegateOf(a);
    QQuickItem* db = delegateOf(b);
    if (!da || !db || da == db || da->parentItem() != db->parentItem())
        return false;
    const QRectF ra = da->mapRectToScene(QRectF(0, 0, da->width(), da->height()));
    const QRectF rb = db->mapRectToScene(QRectF(0, 0, db->width(), db->height()));
    const QRectF both = ra.intersected(rb);
    return both.width() > 2.0 && both.height() > 2.0;
}

bool overlaps(const QRectF& a, const QRectF& b)
{
    const QRectF i = a.intersected(b);
    return i.width() > slack && i.height() > slack;
}

// The nearest ancestor list or flickable that scrolls its content along that axis.
QQuickItem* scroller(QQuickItem* item, Qt::Orientation along)
{
    for (QQuickItem* up = item->parentItem(); up; up = up->parentItem()) {
        if (!up->inherits("QQuickFlickable"))
            continue;
        const qreal content = up->property(along == Qt::Horizontal ? "contentWidth" : "contentHeight").toReal();
        const qreal size = along == Qt::Horizontal ? up->width() : up->height();
        if (content > size + 0.5)
            return up;
    }
    return nullptr;
}

struct Check {
    QQuickWindow& window;
    QList<Painted> painted;
    QStringList faults;
    QImage shot; // taken when a text lies on a picture

    // The window as drawn, in its own pixels.
    QRect pixelsOf(const QRectF& r)
    {
        if (shot.isNull())
            shot = window.grabWindow();
        const qreal scale = shot.width() / std::max(1.0, qreal(window.width()));
        return QRectF(r.topLeft() * scale, r.size() * scale).toAlignedRect();
    }

    // The pixels of a span that lie wholly on it: an edge pixel is smoothed into what is beyond.
    QRect wholePixelsOf(const QRectF& r)
    {
        const QRect outer = pixelsOf(r);
        const qreal scale = shot.width() / std::max(1.0, qreal(window.width()));
        const QRectF on(r.topLeft() * scale, r.size() * scale);
        return QRect(QPoint(int(std::ceil(on.left())), int(std::ceil(on.top()))),
                     QPoint(int(std::floor(on.right())) - 1, int(std::floor(on.bottom())) - 1))
            .intersected(outer);
    }

    // The colours of a ring's pixels (those outside `hole`) at the fifth and ninety-fifth of
    // their lightness, the odd speck aside; none when the ring is empty.
    QList<QColor> extremesOfRing(const QRect& ring, const QRect& hole)
    {
        QList<QColor> pixels;
        for (int y = ring.top(); y <= ring.bottom(); ++y)
            for (int x = ring.left(); x <= ring.right(); ++x)
                if (!hole.contains(x, y))
                    pixels << shot.pixelColor(x, y);
        if (pixels.isEmpty())
            return {};
        std::sort(pixels.begin(), pixels.end(), [](const QColor& a, const QColor& b) { return luminance(a) < luminance(b); });
        return {pixels[pixels.size() * 5 / 100], pixels[pixels.size() * 95 / 100]};
    }

    // What a picture shows around a text, as drawn: a ring just outside the text's box (the
    // letters' own edges aside).
    QList<QColor> sampledAround(const QRectF& span, const QRectF& within)
    {
        const QRect inner = pixelsOf(span).adjusted(1, 1, -1, -1);
        // The ring stays on what the text is drawn on (a panel over the picture, say).
        const QRect ring = pixelsOf(span).adjusted(-3, -3, 3, 3).intersected(pixelsOf(within)).intersected(shot.rect());
        const QList<QColor> found = extremesOfRing(ring, inner);
        return found.isEmpty() ? QList<QColor>{QColor(Qt::black), QColor(Qt::white)} : found;
    }

    // A text on a see-through chip over a picture (a poster's rating), the chip too tight round
    // the text for a ring on it: what a ring there finds is the letters' smoothed edges and the
    // star beside them as much as the chip. The chip's own colour is known, and what it lies on
    // is the picture just outside it: the extremes found there, for the chip to be laid over.
    // None when the chip has room for the ring, is not of one colour, or no picture shows round it.
    std::optional<QList<QColor>> pictureRoundChip(const Painted& chip, const Painted& picture, const QRectF& span)
    {
        if (rectangleColours(chip.item, span).size() != 1)
            return std::nullopt;
        const QRect on = pixelsOf(solidArea(chip));
        if (on.contains(pixelsOf(span).adjusted(-3, -3, 3, 3)))
            return std::nullopt;
        const QRect box = pixelsOf(chip.item->mapRectToScene(QRectF(0, 0, chip.item->width(), chip.item->height())));
        const QRectF pictureArea = picture.item->mapRectToScene(QRectF(0, 0, picture.item->width(), picture.item->height()));
        const QRect ring = box.adjusted(-3, -3, 3, 3).intersected(wholePixelsOf(pictureArea.intersected(picture.clip)))
                               .intersected(shot.rect());
        const QList<QColor> found = extremesOfRing(ring, box);
        if (found.isEmpty())
            return std::nullopt;
        return found;
    }

    // What lies under a point: the colours of the nearest opaque thing (both extremes for a
    // picture), with every translucent layer above it laid on.
    QList<QColor> backgroundsUnder(qsizetype index, const QRectF& span)
    {
        const QPointF centre = span.center();
        QList<qsizetype> layers;
        QList<QColor> base{window.color()};
        for (qsizetype i = index - 1; i >= 0; --i) {
            const Painted& p = painted[i];
            if (!p.clip.contains(centre) || pooledTwins(p.item, painted[index].item))
                continue;
            const QRectF area = p.item->mapRectToScene(QRectF(0, 0, p.item->width(), p.item->height()));
            if (!area.contains(centre))
                continue;
            if (isPicture(p.item)) {
                if (!layers.isEmpty()) {
                    // The chip the text is on, laid over what shows round it.
                    if (auto round = pictureRoundChip(painted[layers.last()], p, span)) {
                        base = *round;
                        layers = {layers.last()};
                        break;
                    }
                }
                // A picture under the text: what is drawn around it, layers above included.
                return sampledAround(span, layers.isEmpty() ? area : solidArea(painted[layers.first()]));
            }
            if (!isRectangle(p.item))
                continue;
            const QList<QColor> colours = rectangleColours(p.item, span);
            const bool opaque = std::all_of(colours.begin(), colours.end(), [&](const QColor& c) { return c.alphaF() * p.opacity >= 0.999; });
            if (opaque) {
                base = colours;
                break;
            }
            layers.prepend(i);
        }
        QList<QColor> result = base;
        for (qsizetype i : layers) {
            const Painted& p = painted[i];
            QList<QColor> next;
            for (const QColor& c : rectangleColours(p.item, span))
                for (const QColor& below : result)
                    next << over(c, c.alphaF() * p.opacity, below);
            result = next;
        }
        return result;
    }

    void contrastOf(qsizetype index, const QRectF& shown)
    {
        const Painted& p = painted[index];
        QQuickItem* item = p.item;
        // Inactive controls are exempt, as in the guidelines for contrast, and so is a text that
        // only decorates (a placeholder's initials over the title shown beside it): such a text
        // says so with `property bool decorative: true`.
        if (!item->isEnabled() || item->property("decorative").toBool())
            return;
        const QColor colour = item->property("color").value<QColor>();
        const double alpha = colour.alphaF() * p.opacity;
        const QFont font = item->property("font").value<QFont>();
        const qreal px = font.pixelSize() > 0 ? font.pixelSize() : font.pointSizeF() * window.screen()->logicalDotsPerInchY() / 72;
        const bool large = isIcon(item) || px >= 24 || (px >= 18.66 && font.weight() >= QFont::Bold);
        const double needed = large ? 3.0 : 4.5;
        double worst = 100;
        QColor worstBg;
        // An outline or raised copy in the style colour lies between the text and what is under it.
        const int style = item->property("style").toInt();
        const QColor styleColour = item->property("styleColor").value<QColor>();
        const bool styled = (style == 1 || style == 2) && styleColour.alphaF() * p.opacity >= 0.5;
        for (QColor bg : backgroundsUnder(index, shown)) {
            if (styled)
                bg = over(styleColour, styleColour.alphaF() * p.opacity, bg);
            const double ratio = contrast(over(colour, alpha, bg), bg);
            if (ratio < worst) {
                worst = ratio;
                worstBg = bg;
            }
        }
        if (worst < needed - 0.005)
            faults << QStringLiteral("contrast: %1 is %2 on %3: %4:1, needs %5:1")
                          .arg(describe(item), over(colour, alpha, worstBg).name(), worstBg.name())
                          .arg(worst, 0, 'f', 2).arg(needed, 0, 'f', 1);
    }

    // A text cut short: elided although the list it stands in has room below for the lines it
    // needs, or clipped by a container that does not scroll that way.
    void cutOf(const Painted& p)
    {
        QQuickItem* item = p.item;
        if (item->inherits("QQuickText") && item->property("truncated").toBool() && item->width() > 0) {
            const int lines = std::max(1, item->property("lineCount").toInt());
            const qreal lineHeight = item->property("contentHeight").toReal() / lines;
            const int needed = int(std::ceil(item->implicitWidth() / item->width()));
            const qreal extra = std::max(0, needed - lines) * lineHeight;
            for (QQuickItem* up = item->parentItem(); up; up = up->parentItem()) {
                if (!up->inherits("QQuickFlickable"))
                    continue;
                if (up->property("contentHeight").toReal() + extra <= up->height())
                    faults << QStringLiteral("cut: %1 is elided while its list has room below for %2 px more")
                                  .arg(describe(item)).arg(extra, 0, 'f', 0);
                break;
            }
        }
        if (!item->inherits("QQuickText"))
            return; // fields scroll their own text
        const QRectF r = paintedRect(item);
        if (p.clip.contains(r.adjusted(slack, slack, -slack, -slack)))
            return;
        const bool cutAcross = r.left() + slack < p.clip.left() || r.right() - slack > p.clip.right();
        const bool cutAlong = r.top() + slack < p.clip.top() || r.bottom() - slack > p.clip.bottom();
        if ((cutAcross && !scroller(item, Qt::Horizontal)) || (cutAlong && !scroller(item, Qt::Vertical)))
            faults << QStringLiteral("cut: %1 is clipped: it spans %2,%3 %4x%5, the room is %6,%7 %8x%9")
                          .arg(describe(item)).arg(r.x(), 0, 'f', 0).arg(r.y(), 0, 'f', 0).arg(r.width(), 0, 'f', 0)
                          .arg(r.height(), 0, 'f', 0).arg(p.clip.x(), 0, 'f', 0).arg(p.clip.y(), 0, 'f', 0)
                          .arg(p.clip.width(), 0, 'f', 0).arg(p.clip.height(), 0, 'f', 0);
    }

    void run()
    {
        const QRectF scene(QPointF(0, 0), QSizeF(window.size()));
        paintOrder(window.contentItem(), 1.0, scene, painted);
        struct Shown {
            qsizetype index;
            QRectF rect;
        };
        QList<Shown> shown;
        for (qsizetype i = 0; i < painted.size(); ++i) {
            QQuickItem* item = painted[i].item;
            if (!isDrawnIcon(item) && (!isText(item) || item->property("text").toString().trimmed().isEmpty()))
                continue;
            const QRectF rect = paintedRect(item).intersected(painted[i].clip);
            if (rect.width() <= 0.5 || rect.height() <= 0.5)
                continue;
            // What is drawn later over the text: a layer over the whole window (a modal's scrim,
            // a page over another) leaves it inactive or hidden; something opaque over a part of
            // it hides that part, unless the text is content that scrolls under it.
            bool inactive = false;
            for (qsizetype j = i + 1; j < painted.size() && !inactive; ++j) {
                const Painted& above = painted[j];
                if (isAncestor(above.item, item) || !(isRectangle(above.item) || isPicture(above.item))
                    || pooledTwins(above.item, item))
                    continue;
                const QRectF area = solidArea(above);
                if (!overlaps(area, rect))
                    continue;
                if (area.contains(scene.adjusted(1, 1, -1, -1))) {
                    inactive = true;
                    break;
                }
                const QList<QColor> fill = isPicture(above.item) ? QList<QColor>{} : rectangleColours(above.item, rect);
                const bool opaque = isPicture(above.item)
                    ? above.opacity >= 0.999
                    : std::all_of(fill.cbegin(), fill.cend(), [&](const QColor& c) { return c.alphaF() * above.opacity >= 0.999; });
                if (!opaque)
                    continue;
                // An open popup stands over the page on purpose: what its surface covers is
                // hidden behind it, not overlapped.
                if (QQuickItem* popup = popupOf(above.item); popup && popup != popupOf(item)) {
                    inactive = true;
                    break;
                }
                QQuickItem* scroll = scroller(item, Qt::Vertical);
                if (!scroll)
                    scroll = scroller(item, Qt::Horizontal);
                if (scroll && !isAncestor(scroll, above.item)) {
                    inactive = true; // scrolled under the page's fixed parts
                    break;
                }
                faults << QStringLiteral("overlap: %1 is covered by %2").arg(describe(item), describe(above.item));
            }
            if (inactive)
                continue;
            shown.push_back({i, rect});
            contrastOf(i, rect);
            cutOf(painted[i]);
        }
        for (qsizetype a = 0; a < shown.size(); ++a)
            for (qsizetype b = a + 1; b < shown.size(); ++b)
                if (overlaps(shown[a].rect, shown[b].rect) && !pooledTwins(painted[shown[a].index].item, painted[shown[b].index].item))
                    faults << QStringLiteral("overlap: %1 and %2 at %3").arg(describe(painted[shown[a].index].item),
                                                                            describe(painted[shown[b].index].item),
                                                                            where(shown[a].rect.intersected(shown[b].rect)));
    }
};

} // namespace

QStringList renderingFaults(QQuickWindow& window)
{
    Check check{window, {}, {}, {}};
    check.run();
    return check.faults;
}

} // namespace tavrin::test
