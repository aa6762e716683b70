/*
 * Checks the rows, the label and the stored choice of the language picker against settings held in
 * memory. LanguageChoice reads and writes through the two functions Store gives it, so a test sees
 * both the stored value and the number of writes. The row value __system__ means no choice of
 * one's own and is stored as an empty localeCode.
 */
#include "ui/language_choice.h"

#include "async_test.h"

#include <gtest/gtest.h>

using namespace tavrin;
using namespace tavrin::test;

namespace {

struct Store {
    AppSettings settings;
    int writes = 0;
    // The returned function keeps a pointer to this Store, as the writer's does, so the Store must
    // outlive the LanguageChoice.
    LanguageChoice::Reader reader()
    {
        return [this] { return settings; };
    }
    LanguageChoice::Writer writer()
    {
        return [this](AppSettings next) -> QCoro::Task<void> {
            // The settings are replaced as a whole, so a field that LanguageChoice did not carry
            // over would be lost; the theme mode in the test shows that it is kept.
            settings = next;
            ++writes;
            co_return;
        };
    }
};

// Gives a list, so that two rows checked at once would fail the comparison.
QStringList checkedValues(const LanguageChoice& choice)
{
    QStringList values;
    for (const QVariant& row : choice.rows()) {
        if (row.toMap().value(QStringLiteral("checked")).toBool())
            values << row.toMap().value(QStringLiteral("value")).toString();
    }
    return values;
}

} // namespace

TEST(LanguageChoice, RowsLabelAndStoredChoice)
{
    Store store;
    store.settings.themeMode = AppThemeMode::light; // kept through the change
    LanguageChoice choice(store.reader(), store.writer());
    choice.setLocaleInForce(QLocale(QStringLiteral("ja_JP")));

    const QVariantList rows = choice.rows();
    ASSERT_EQ(rows.size(), 41);
    EXPECT_EQ(rows.at(0).toMap().value(QStringLiteral("value")).toString(), QStringLiteral("__system__"));
    EXPECT_EQ(rows.at(1).toMap().value(QStringLiteral("title")).toString(), QStringLiteral("English"));
    EXPECT_EQ(rows.at(3).toMap().value(QStringLiteral("title")).toString(), QStringLiteral("Deutsch"));
    EXPECT_EQ(rows.at(3).toMap().value(QStringLiteral("subtitle")).toString(), QStringLiteral("German"));
    EXPECT_EQ(checkedValues(choice), QStringList{QStringLiteral("__system__")}) << "no choice: only the first row";
    EXPECT_EQ(choice.label(), QStringLiteral("日本語")) << "the language in force";

    await(choice.store(QStringLiteral("de")));
    EXPECT_EQ(store.settings.localeCode, QStringLiteral("de"));
    EXPECT_EQ(store.settings.themeMode, AppThemeMode::light);
    EXPECT_EQ(checkedValues(choice), QStringList{QStringLiteral("de")});
    EXPECT_EQ(choice.label(), QStringLiteral("Deutsch"));

    await(choice.store(QStringLiteral("__system__")));
    EXPECT_EQ(store.settings.localeCode, std::nullopt);
    EXPECT_EQ(checkedValues(choice), QStringList{QStringLiteral("__system__")});
    EXPECT_EQ(store.writes, 2);
}
