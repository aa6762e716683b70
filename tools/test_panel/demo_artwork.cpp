/*
 * Draws a picture from the MD5 hash of its path and returns it as PNG bytes, so a path has the
 * same colours and shapes in every run. Finished pictures stay in a static map until the process
 * ends; the map has no lock, so calls must come from one thread.
 */
#include "demo_artwork.h"

#include <QBuffer>
#include <QColor>
#include <QCryptographicHash>
#include <QHash>
#include <QImage>
#include <QPainter>

namespace tavrin::test {

QByteArray demoPicture(const QString& path)
{
    static QHash<QString, QByteArray> made;
    if (auto it = made.constFind(path); it != made.constEnd())
        return *it;
    const QByteArray hash = QCryptographicHash::hash(path.toUtf8(), QCryptographicHash::Md5);
    // The casts keep bytes above 127 from turning negative where char is signed. Bytes 2 and 0
    // give 512, and 512 % 360 is hue 152.
    const int hue = (quint8(hash[0]) * 256 + quint8(hash[1])) % 360;
    const bool logo = path.contains(QLatin1String("/live/"));
    QImage image(logo ? QSize(96, 96) : QSize(120, 180), QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient fill(0, 0, image.width(), image.height());
    fill.setColorAt(0, QColor::fromHsl(hue, 170, 120));
    fill.setColorAt(1, QColor::fromHsl((hue + 40) % 360, 200, 50));
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    if (logo) {
        p.drawEllipse(QRectF(8, 8, 80, 80));
        p.setBrush(QColor(255, 255, 255, 200));
        p.drawRect(QRectF(30, 40, 36, 16 + (quint8(hash[2]) % 12)));
    } else {
        p.drawRect(image.rect());
        // A few shapes so that each poster looks its own.
        for (int i = 0; i < 4; ++i) {
            p.setBrush(QColor::fromHsl((hue + 60 * i) % 360, 120, 160, 110));
            // The radius runs from 16 to 51. The four rounds use hash bytes 3 to 14 of the 16,
            // each byte once.
            const double r = 16 + quint8(hash[3 + i]) % 36;
            p.drawEllipse(QPointF(quint8(hash[7 + i]) % 120, quint8(hash[11 + i]) % 180), r, r);
        }
    }
    p.end();
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    made.insert(path, png);
    return png;
}

} // namespace tavrin::test
