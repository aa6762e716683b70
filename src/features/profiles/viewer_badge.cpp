/*
 * Derives the text and colour of a viewer's badge from the stored viewer and the current texts.
 * The letter is taken from the finished label, so a nameless viewer gets the letter of the default
 * name.
 */
#include "features/profiles/viewer_badge.h"

#include "l10n/app_text.h"

#include <QTextBoundaryFinder>

namespace tavrin {

QString ViewerLabel::label(const Viewer& viewer, const AppText& text)
{
    return viewer.name.isEmpty() ? text.call(QStringLiteral("viewers.defaultName")) : viewer.name;
}

QString ViewerAvatar::letter(const QString& label)
{
    const QString trimmed = label.trimmed();
    if (trimmed.isEmpty())
        return QStringLiteral("?");
    // Grapheme boundaries keep a letter and its combining accent together, where left(1) would
    // split them.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, trimmed);
    const qsizetype end = finder.toNextBoundary();
    return trimmed.left(end > 0 ? end : trimmed.size()).toUpper();
}

QColor ViewerAvatar::colour(qint64 index)
{
    static const QRgb palette[paletteSize] = {0xE2171D, 0x2E7DD1, 0x2FA36B, 0xB5892A, 0x8A56C7, 0xD1562E, 0x2FA0A3, 0xC7568F};
    // A C++ remainder keeps the sign, so the sum lifts it: -1 gives -1, then 7, the last entry; 10
    // gives 2.
    const qint64 i = ((index % paletteSize) + paletteSize) % paletteSize;
    return QColor::fromRgb(palette[i]);
}

} // namespace tavrin
