#pragma once
// The outlined shape of an icon of the icon font, which has the filled shapes only: the band of
// the filled glyph along its edges (its holes' edges too), a twelfth of the size wide, as the
// outlined icons draw their lines.

#include <QColor>
#include <QPainterPath>
#include <QQuickPaintedItem>

namespace tavrin {

class IconOutline : public QQuickPaintedItem {
    Q_OBJECT
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)
    Q_PROPERTY(qreal size READ size WRITE setSize NOTIFY sizeChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)
public:
    explicit IconOutline(QQuickItem* parent = nullptr);

    QString name() const { return _name; }
    void setName(const QString& name);
    qreal size() const { return _size; }
    void setSize(qreal size);
    QColor color() const { return _color; }
    void setColor(const QColor& color);

    // The filled glyph of `name` at `pixelSize`, with its box (the advance by the line height);
    // an empty path when the font lacks the name.
    static QPainterPath glyphPath(const QString& name, int pixelSize, QSizeF* box = nullptr);

    void paint(QPainter* painter) override;

Q_SIGNALS:
    void nameChanged();
    void sizeChanged();
    void colorChanged();

private:
    void _reshape();

    QString _name;
    qreal _size = 24;
    QColor _color = Qt::black;
    QPainterPath _glyph;
    QSizeF _box;
};

} // namespace tavrin
