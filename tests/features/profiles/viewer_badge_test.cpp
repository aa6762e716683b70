// A viewer's shown name, badge letter and badge colour.
#include "features/profiles/viewer_badge.h"
#include "l10n/app_text.h"

#include <gtest/gtest.h>

using namespace tavrin;

// Checks what stands for a viewer on screen: a label that falls back to the default name of the
// current language, a badge letter taken from that label, and a colour picked by index. The letter
// skips leading blanks, keeps a whole visible character together, and becomes a question mark when
// nothing is left.
TEST(ViewerBadge, LetterIsTheFirstCharacterAsSeenInUpperCase)
{
    struct Case {
        QString label;
        QString letter;
    };
    const QList<Case> cases{
        {QStringLiteral(" anna"), QStringLiteral("A")},
        {QStringLiteral("   "), QStringLiteral("?")},
        {QString(), QStringLiteral("?")},
        {QStringLiteral("e\u0301lise"), QStringLiteral("E\u0301")},  // e + combining acute
        {QStringLiteral("\U0001F600 smile"), QStringLiteral("\U0001F600")},
        {QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467 family"), QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467")},
        {QStringLiteral("ßtraße"), QStringLiteral("SS")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ViewerAvatar::letter(c.label), c.letter) << c.label.toStdString();
}

TEST(ViewerBadge, TheNamelessDefaultViewerShowsTheDefaultNameOfTheLanguageInUse)
{
    AppText text;
    Viewer nameless;
    EXPECT_EQ(ViewerLabel::label(nameless, text), text.call(QStringLiteral("viewers.defaultName")));
    text.setCode(QStringLiteral("ru"));
    const QString russian = ViewerLabel::label(nameless, text);
    EXPECT_EQ(russian, text.call(QStringLiteral("viewers.defaultName")));
    // left(1) takes one UTF-16 unit, so this holds only while the Russian name starts with a
    // character of a single unit.
    EXPECT_EQ(ViewerAvatar::letter(russian), russian.left(1).toUpper());
    Viewer named;
    named.id = QStringLiteral("k");
    named.name = QStringLiteral("kim");
    EXPECT_EQ(ViewerLabel::label(named, text), QStringLiteral("kim"));
}

TEST(ViewerBadge, ColourIsThePaletteEntryModuloEightForAnyIndex)
{
    EXPECT_EQ(ViewerAvatar::colour(0), QColor(QStringLiteral("#E2171D")));
    EXPECT_EQ(ViewerAvatar::colour(13), QColor(QStringLiteral("#D1562E")));
    // The remainder of -3 by 8 is -3 in C++, so it has to be lifted by 8 to entry 5, the same as
    // 13 - 8.
    EXPECT_EQ(ViewerAvatar::colour(-3), QColor(QStringLiteral("#D1562E")));
    EXPECT_EQ(ViewerAvatar::colour(7), QColor(QStringLiteral("#C7568F")));
    // The smallest value is -2^63, a multiple of 8, hence entry 0; the largest is one below such a
    // multiple, hence entry 7.
    EXPECT_EQ(ViewerAvatar::colour(std::numeric_limits<qint64>::min()), ViewerAvatar::colour(0));
    EXPECT_EQ(ViewerAvatar::colour(std::numeric_limits<qint64>::max()), ViewerAvatar::colour(7));
}
