// The rules every language's message table must keep: the same keys as English, in English
// order, with the same placeholders, and the few typographic rules that screens rely on.
#include "l10n/app_locale.h"
#include "l10n/message_table.h"
#include "qt_printers.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QSet>
#include <QStringList>

#include <map>
#include <set>
#include <string>
#include <string_view>

using namespace tavrin;
namespace messages = tavrin::l10n::messages;

namespace {

// One test parameter. The table is pointed to, not owned.
struct Language {
    const char* code;
    const l10n::MessageTable* table;
};

// GoogleTest finds this by the namespace of Language, so it must stay beside the struct. Without
// it a failure would print the parameter as raw bytes.
void PrintTo(const Language& language, std::ostream* os) { *os << language.code; }

// Listed here independently of AppLocale, so that a record wired to the wrong table shows.
const Language kLanguages[] = {
    {"en", &messages::en}, {"hu", &messages::hu}, {"de", &messages::de}, {"sk", &messages::sk},
    {"cs", &messages::cs}, {"pl", &messages::pl}, {"ro", &messages::ro}, {"hr", &messages::hr},
    {"sr", &messages::sr}, {"sl", &messages::sl}, {"fr", &messages::fr}, {"it", &messages::it},
    {"es", &messages::es}, {"pt", &messages::pt}, {"nl", &messages::nl}, {"tr", &messages::tr},
    {"el", &messages::el}, {"ru", &messages::ru}, {"uk", &messages::uk}, {"sv", &messages::sv},
    {"nb", &messages::nb}, {"da", &messages::da}, {"fi", &messages::fi}, {"ar", &messages::ar},
    {"bg", &messages::bg}, {"zh", &messages::zh}, {"sq", &messages::sq}, {"mk", &messages::mk},
    {"bs", &messages::bs}, {"lt", &messages::lt}, {"lv", &messages::lv}, {"et", &messages::et},
    {"fa", &messages::fa}, {"he", &messages::he}, {"ja", &messages::ja}, {"ko", &messages::ko},
    {"hi", &messages::hi}, {"vi", &messages::vi}, {"id", &messages::id}, {"th", &messages::th},
};

// The mark is invisible in an editor, so it is written as a number here.
const QChar kRightToLeftMark(0x200F);

// Gives the distinct names between braces: "{active} of {max} in use" yields active and max. A
// name used twice counts once, and one with digits or underscores is not recognised.
QSet<QString> placeholders(const QString& text)
{
    static const QRegularExpression placeholder(QStringLiteral("\\{([A-Za-z]+)\\}"));
    QSet<QString> names;
    for (auto it = placeholder.globalMatch(text); it.hasNext();)
        names.insert(it.next().captured(1));
    return names;
}

// A QSet has no fixed order, so the names are sorted and joined; a failed comparison then shows
// readable lists such as "active,max".
QString sorted(const QSet<QString>& names)
{
    QStringList list(names.begin(), names.end());
    list.sort();
    return list.join(u',');
}

// Takes what stands before the first dot: "failure.blocked.bodyBy" gives "failure". A key with no
// dot comes back whole and would show as a namespace of its own.
QString namespaceOf(const char* key)
{
    const QString k = QString::fromUtf8(key);
    return k.left(k.indexOf(u'.'));
}

} // namespace

TEST(EnglishTable, Holds353KeysInTheNamespacesOfTheLanguageTables)
{
    // The counts add up to 353, so a key added to or removed from English changes both its
    // namespace's number and the total below.
    const std::map<QString, int> expected = {
        {"settings", 88}, {"player", 46}, {"failure", 36}, {"login", 33}, {"common", 24},
        {"vod", 23}, {"downloads", 22}, {"parental", 21}, {"home", 15}, {"live", 12},
        {"viewers", 10}, {"filter", 9}, {"profiles", 6}, {"diagnostics", 4}, {"net", 3}, {"app", 1},
    };
    // Two or three parts, each starting with a small letter, the first in small letters
    // throughout: "failure.blocked.bodyBy" passes, "common.Retry" does not.
    static const QRegularExpression keyShape(
        QStringLiteral("^[a-z]+\\.[a-z][A-Za-z0-9]*(\\.[a-z][A-Za-z0-9]*)?$"));

    std::map<QString, int> counts;
    std::set<std::string> seen;
    for (const l10n::Message& m : messages::en) {
        EXPECT_TRUE(seen.insert(m.key).second) << "duplicate key " << m.key;
        EXPECT_TRUE(keyShape.match(QString::fromUtf8(m.key)).hasMatch()) << m.key;
        ++counts[namespaceOf(m.key)];
    }
    EXPECT_EQ(messages::en.size(), 353u);
    EXPECT_EQ(counts, expected);
}

TEST(LanguageRecords, AreThe40LanguagesEachWithItsOwnTable)
{
    // Must stop the test on a mismatch, as the loop indexes all() by positions in kLanguages.
    ASSERT_EQ(AppLocale::all().size(), std::size(kLanguages));
    for (size_t i = 0; i < std::size(kLanguages); ++i) {
        const AppLocale& record = AppLocale::all()[i];
        const Language& language = kLanguages[i];
        EXPECT_EQ(record.code(), QString::fromUtf8(language.code));
        // Together with the loop over the table, equal sizes rule out entries in the record that
        // its table lacks.
        EXPECT_EQ(record.messages().size(), qsizetype(language.table->size())) << language.code;
        for (const l10n::Message& m : *language.table)
            EXPECT_EQ(record.messages().value(QString::fromUtf8(m.key)), QString::fromUtf8(m.text))
                << language.code << " " << m.key;
    }
}

// An empty fixture that only carries the Language parameter. It shares its name with the table
// type, which is therefore written l10n::MessageTable in the tests.
class MessageTable : public ::testing::TestWithParam<Language> {};

TEST_P(MessageTable, KeepsTheRulesOfTheEnglishTable)
{
    const Language& language = GetParam();
    const l10n::MessageTable& table = *language.table;
    const QString code = QString::fromUtf8(language.code);

    // The same keys as English, each once, in the English order.
    ASSERT_EQ(table.size(), messages::en.size()) << "wrong number of keys";
    std::set<std::string> keys;
    for (const l10n::Message& m : table)
        EXPECT_TRUE(keys.insert(m.key).second) << "duplicate key " << m.key;
    for (const l10n::Message& m : messages::en)
        EXPECT_TRUE(keys.contains(m.key)) << "missing key " << m.key;
    // Equal sizes were asserted above, so en[i] is in range. The keys are C strings, and
    // EXPECT_STREQ compares their characters where == would compare addresses.
    for (size_t i = 0; i < table.size(); ++i)
        EXPECT_STREQ(table[i].key, messages::en[i].key) << "key out of English order at " << i;

    // Hebrew and Persian only: the Arabic disclaimers fall under the general rule below and may
    // not hold the mark.
    const bool rightToLeftDisclaimers = code == u"he" || code == u"fa";
    for (size_t i = 0; i < table.size(); ++i) {
        const l10n::Message& m = table[i];
        const std::string_view raw(m.text);
        // Checked on the raw bytes, because fromUtf8 replaces invalid sequences and would hide
        // them from the later checks.
        ASSERT_TRUE(QUtf8StringView(raw).isValidUtf8()) << m.key;
        const QString text = QString::fromUtf8(m.text);
        const QString key = QString::fromUtf8(m.key);
        EXPECT_FALSE(text.trimmed().isEmpty()) << m.key;

        const QString english = AppLocale::english().messages().value(key);
        // Compares names, not positions, so a translation may put "{max}" before "{active}".
        EXPECT_EQ(sorted(placeholders(text)), sorted(placeholders(english))) << m.key << ": " << m.text;

        const bool disclaimer = key == u"login.disclaimer" || key == u"settings.disclaimer";
        if (rightToLeftDisclaimers && disclaimer) {
            EXPECT_TRUE(text.startsWith(kRightToLeftMark + QStringLiteral("Orvelle Tavrin")))
                << m.key << " must begin with the right-to-left mark and the product name";
            // With the mark required at the start, a count of one means there is none further on.
            EXPECT_EQ(text.count(kRightToLeftMark), 1) << m.key;
        } else {
            EXPECT_FALSE(text.contains(kRightToLeftMark)) << m.key << " holds a right-to-left mark";
        }
    }

    // byCode gives null for an unknown code, so each code in kLanguages needs a record; the
    // LanguageRecords test compares the two lists.
    const auto& texts = AppLocale::byCode(code)->messages();
    EXPECT_EQ(texts.value("app.name"), QStringLiteral("Orvelle Tavrin"));

    // Two paragraphs separated by one blank line.
    const QStringList paragraphs = texts.value("profiles.removeBody").split(QStringLiteral("\n\n"));
    EXPECT_EQ(paragraphs.size(), 2) << "profiles.removeBody needs one blank line";
    // Splitting at two line breaks leaves a third one at the head of the next part: "a\n\n\nb"
    // gives "a" and "\nb", which fails here.
    for (const QString& paragraph : paragraphs) {
        EXPECT_FALSE(paragraph.trimmed().isEmpty());
        EXPECT_FALSE(paragraph.contains(u'\n'));
    }

    // Quoted names in straight double quotes.
    const std::pair<const char*, const char*> quoted[] = {
        {"common.noResults", "\"{query}\""},
        {"profiles.removeBody", "\"{name}\""},
        {"downloads.deleteBody", "\"{title}\""},
    };
    for (const auto& [key, name] : quoted)
        EXPECT_TRUE(texts.value(key).contains(QString::fromUtf8(name))) << key << ": " << texts.value(key).toStdString();
}

// A letter of another alphabet inside a word looks alike and reads wrong (a Latin "è" in a
// Cyrillic word, a Latin "o" in a Greek one).
TEST_P(MessageTable, WordsKeepToOneAlphabet)
{
    // Scripts other than these three become Unknown and are not counted, so a Japanese word mixing
    // Han and Hiragana passes.
    const auto scriptOf = [](QChar c) {
        const QChar::Script script = c.script();
        return script == QChar::Script_Latin || script == QChar::Script_Cyrillic || script == QChar::Script_Greek
            ? script
            : QChar::Script_Unknown;
    };
    for (const l10n::Message& m : *GetParam().table) {
        const QString text = QString::fromUtf8(m.text);
        // The loop header has no step: a non-letter advances i by one, and a word moves it to the
        // word's end. A word is an unbroken run of letters, so a hyphen or digit starts a new one.
        for (qsizetype i = 0; i < text.size();) {
            if (!text[i].isLetter()) {
                ++i;
                continue;
            }
            qsizetype end = i;
            QSet<int> scripts;
            while (end < text.size() && text[end].isLetter()) {
                if (const auto script = scriptOf(text[end]); script != QChar::Script_Unknown)
                    scripts.insert(script);
                ++end;
            }
            // Zero is allowed, for words in uncounted scripts; a Cyrillic word holding one Latin
            // letter gives two and fails.
            EXPECT_LE(scripts.size(), 1) << m.key << ": " << text.mid(i, end - i).toStdString();
            i = end;
        }
    }
}

// The connecting text stands with a playlist's name or, when none is active, with the fallback
// "your playlist": it must read right with the fallback too.
TEST_P(MessageTable, TheConnectingTextReadsWithTheFallback)
{
    const auto& texts = AppLocale::byCode(QString::fromUtf8(GetParam().code))->messages();
    const QString text = texts.value("failure.connectingTo");
    ASSERT_TRUE(text.contains(QStringLiteral("{name}")));
    // replace changes the string it is called on, hence the copy of the constant text.
    const QString filled = QString(text).replace(QStringLiteral("{name}"), texts.value("failure.yourPlaylist"));
    // Hangul is left out because Korean does put blanks between words.
    const auto wide = [](QChar c) {
        const QChar::Script script = c.script();
        return script == QChar::Script_Han || script == QChar::Script_Hiragana || script == QChar::Script_Katakana;
    };
    // Starts at 1 and stops before the last character so that both neighbours exist; a text
    // shorter than three characters is not examined.
    for (qsizetype i = 1; i + 1 < filled.size(); ++i) {
        // Chinese and Japanese put no blank between their words.
        if (filled[i].isSpace()) {
            // Fails only when both neighbours are Han or kana, so a blank beside a Latin name is
            // accepted.
            EXPECT_FALSE(wide(filled[i - 1]) && wide(filled[i + 1])) << filled.toStdString();
        }
        // An Arabic prefix joined with a tatweel is written against its word.
        if (filled[i] == QChar(0x0640)) {
            // U+0640 is the tatweel. A blank after it would cut the prefix off from the filled-in
            // name.
            EXPECT_FALSE(filled[i + 1].isSpace()) << filled.toStdString();
        }
    }
}

// Runs each MessageTable test once per language and ends its name with the code, as in
// "WordsKeepToOneAlphabet/hu". GoogleTest needs these suffixes to be unique and made of letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(AllLanguages, MessageTable, ::testing::ValuesIn(kLanguages),
    [](const ::testing::TestParamInfo<Language>& info) { return std::string(info.param.code); });
