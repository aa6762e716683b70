#include "ui/quick/icon_outline.h"

#include <QFont>
#include <QGlyphRun>
#include <QPainter>
#include <QRawFont>
#include <QTextLayout>
#include <cmath>

namespace tavrin {

IconOutline::IconOutline(QQuickItem* parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
}

void IconOutline::setName(const QString& name)
{
    if (name == _name)
        return;
    _name = name;
    _reshape();
    Q_EMIT nameChanged();
}

void IconOutline::setSize(qreal size)
{
    if (qFuzzyCompare(size, _size))
        return;
    _size = size;
    _reshape();
    Q_EMIT sizeChanged();
}

void IconOutline::setColor(const QColor& color)
{
    if (color == _color)
        return;
    _color = color;
    update();
    Q_EMIT colorChanged();
}

QPainterPath IconOutline::glyphPath(const QString& name, int pixelSize, QSizeF* box)
{
    QFont font(QStringLiteral("Material Icons"));
    font.setPixelSize(std::max(1, pixelSize));
    // Laid out as a text, so that the font's ligature turns the name into its one glyph.
    QTextLayout layout(name, font);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    layout.endLayout();
    QPainterPath path;
    path.setFillRule(Qt::WindingFill);
    for (const QGlyphRun& run : layout.glyphRuns()) {
        const QRawFont raw = run.rawFont();
        if (raw.familyName() != font.family())
            return {}; // not in the icon font: letters of a fallback, no icon
        const QList<quint32> glyphs = run.glyphIndexes();
        const QList<QPointF> positions = run.positions();
        for (qsizetype i = 0; i < glyphs.size() && i < positions.size(); ++i)
            path.addPath(raw.pathForGlyph(glyphs[i]).translated(positions[i]));
    }
    if (box)
        *box = line.isValid() ? QSizeF(line.naturalTextWidth(), line.height()) : QSizeF();
    return path;
}

void IconOutline::_reshape()
{
    // No name, no shape: an icon that is not outlined lays nothing out.
    if (_name.isEmpty()) {
        _glyph = {};
        _box = {};
        update();
        return;
    }
    _glyph = glyphPath(_name, int(_size), &_box);
    update();
}

void IconOutline::paint(QPainter* painter)
{
    if (_glyph.isEmpty() || width() <= 0 || height() <= 0)
        return;
    // A stroke twice the band's width along every edge, then only what lies inside the glyph
    // kept: its mask laid over the whole layer, so that everything outside goes.
    const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    const QSize pixels(int(std::ceil(width() * ratio)), int(std::ceil(height() * ratio)));
    auto layer = [&] {
        QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(ratio);
        image.fill(Qt::transparent);
        return image;
    };
    // Where the text would stand: its box centred in the item.
    const QPointF origin((width() - _box.width()) / 2, (height() - _box.height()) / 2);
    QImage mask = layer();
    {
        QPainter p(&mask);
        p.setRenderHint(QPainter::Antialiasing);
        p.translate(origin);
        p.fillPath(_glyph, Qt::black);
    }
    QImage band = layer();
    {
        QPainter p(&band);
        p.setRenderHint(QPainter::Antialiasing);
        p.translate(origin);
        QPen pen(_color, 2 * std::max<qreal>(1, _size / 12));
        pen.setJoinStyle(Qt::MiterJoin);
        p.strokePath(_glyph, pen);
        p.resetTransform();
        p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        p.drawImage(QPointF(0, 0), mask);
    }
    painter->drawImage(QPointF(0, 0), band);
}

} // namespace tavrin
