// The search field's quiet time, the filter sheet's choices and the category pane.
#include "features/live/category_pane.h"
#include "features/live/filter_sheet.h"
#include "features/live/search_field.h"
#include "l10n/app_text.h"
#include "manual_clock.h"

#include <QAbstractItemModelTester>
#include <QDateTime>
#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace tavrin;
using namespace tavrin::test;

// Drives the search field, the filter sheet and the category pane through their methods and
// watches their signals with QSignalSpy, with no window involved. Time moves only when a test
// advances the manual clock, so the field's quiet time can be checked right up to its edge.
// Choices in the sheet show in built() at once, but reach result() only through apply(). The pane
// is a list model, so its change signals are checked as closely as its data.
TEST(SearchField, ThreeQuickLettersReportOnceWithAllThree)
{
    ManualClock clock;
    SearchField field(clock);
    QSignalSpy reports(&field, &SearchField::changed);
    field.setText("a");
    clock.advance(100);
    field.setText("ab");
    clock.advance(100);
    field.setText("abc");
    // Each letter starts the wait afresh: 419 have passed since "a" but only 219 since "abc", one
    // short of the 220 needed.
    clock.advance(219);
    EXPECT_EQ(reports.count(), 0);
    clock.advance(1);
    ASSERT_EQ(reports.count(), 1);
    EXPECT_EQ(reports.at(0).at(0).toString(), "abc");
    field.setText("abc ");
    clock.advance(220);
    ASSERT_EQ(reports.count(), 2);
    EXPECT_EQ(reports.at(1).at(0).toString(), "abc "); // untrimmed
}

TEST(SearchField, ClearReportsEmptyAtOnceAndNoLateReport)
{
    ManualClock clock;
    SearchField field(clock);
    QSignalSpy reports(&field, &SearchField::changed);
    QSignalSpy hasText(&field, &SearchField::hasTextChanged);
    field.setText("news");
    EXPECT_TRUE(field.hasText());
    clock.advance(100);
    // Clearing does not wait for the quiet time, and it also drops the report still due for
    // "news".
    field.clear();
    ASSERT_EQ(reports.count(), 1);
    EXPECT_EQ(reports.at(0).at(0).toString(), "");
    EXPECT_FALSE(field.hasText());
    // One change when the first text came and one when it was cleared.
    EXPECT_EQ(hasText.count(), 2);
    clock.advance(1000);
    EXPECT_EQ(reports.count(), 1);
    // Shows that the timer was cancelled, not merely ignored when it ran out.
    EXPECT_EQ(clock.pendingTimers(), 0);
}

TEST(SearchField, NothingIsReportedAfterDispose)
{
    ManualClock clock;
    SearchField field(clock);
    QSignalSpy reports(&field, &SearchField::changed);
    field.setText("x");
    // The report for "x" is still waiting here and must be dropped with the field.
    field.dispose();
    clock.advance(1000);
    EXPECT_EQ(reports.count(), 0);
}

namespace {

struct SheetFixture {
    // Noon in June keeps the year at 2026 in any time zone. The factor 1000 turns milliseconds
    // into the clock's microseconds.
    ManualClock clock{QDateTime(QDate(2026, 6, 1), QTime(12, 0)).toMSecsSinceEpoch() * 1000};
    AppText text;
    // Tests declare the fixture before the sheet, so the sheet is destroyed before the text and
    // clock it was given.
    std::unique_ptr<FilterSheet> open(const CatalogFilter& f, std::vector<std::pair<QString, int>> langs = {{"EN", 9}, {"FR", 5}},
                                      FilterSheet::Sections s = {})
    {
        return std::make_unique<FilterSheet>(f, std::move(langs), s, text, clock);
    }
};

} // namespace

TEST(FilterSheet, SliderMappings)
{
    SheetFixture fx;
    auto sheet = fx.open({});
    EXPECT_EQ(sheet->currentYear(), 2026);
    // A handle at the end of its track sets no bound: 6.5 to 10 gives only a minimum. The summary
    // still names both ends, "6.5-10.0", and says "Any" only when neither bound is set.
    struct Case {
        double from, to;
        std::optional<double> min, max;
        QString summary;
    } const ratings[] = {
        {0, 10, {}, {}, "Any"}, {6.5, 10, 6.5, {}, "6.5-10.0"}, {0, 7, {}, 7.0, "0.0-7.0"}, {2, 8.5, 2.0, 8.5, "2.0-8.5"},
    };
    for (const Case& c : ratings) {
        sheet->moveRating(c.from, c.to);
        EXPECT_EQ(sheet->built().minRating, c.min) << c.from;
        EXPECT_EQ(sheet->built().maxRating, c.max) << c.to;
        EXPECT_EQ(sheet->ratingSummary(), c.summary);
    }
    // Years differ from ratings: once either handle leaves its end, both bounds are set, so 1950
    // to 2025 keeps 1950. Positions are rounded, 1989.6 to 1990 and 2005.2 to 2005, and 1940 to
    // 2030 is held to 1950 to 2026, the full range. The upper end is the clock's year.
    struct YearCase {
        double from, to;
        std::optional<int> yearFrom, yearTo;
        QString summary;
    } const years[] = {
        {1950, 2026, {}, {}, "Any"},
        {1950, 2025, 1950, 2025, "1950-2025"},
        {1989.6, 2005.2, 1990, 2005, "1990-2005"},
        {1940, 2030, {}, {}, "Any"},
    };
    for (const YearCase& c : years) {
        sheet->moveYears(c.from, c.to);
        EXPECT_EQ(sheet->built().yearFrom, c.yearFrom) << c.from;
        EXPECT_EQ(sheet->built().yearTo, c.yearTo) << c.to;
        EXPECT_EQ(sheet->yearSummary(), c.summary);
    }
}

TEST(FilterSheet, FullRatingRangeDropsTheButtonCountByOne)
{
    SheetFixture fx;
    auto sheet = fx.open(CatalogFilter{.minRating = 5.0, .only4k = true});
    // The filter starts with two choices, a minimum rating and 4K. Moving to the full range
    // removes the rating and leaves 4K.
    const int before = sheet->built().activeCount();
    sheet->moveRating(0, 10);
    EXPECT_EQ(sheet->built().activeCount(), before - 1);
    EXPECT_EQ(sheet->ratingHeading(), "Rating — Any");
}

TEST(FilterSheet, ClearAllEnablesWithAnyChoiceAndResetsEverything)
{
    SheetFixture fx;
    auto sheet = fx.open({}, {{"EN", 9}}, {.showArchive = true, .showQuality = true});
    EXPECT_FALSE(sheet->canClear());
    sheet->toggleLanguage("EN");
    EXPECT_TRUE(sheet->canClear());
    // A second toggle takes the language out again, which leaves the filter as empty as it was at
    // the start.
    sheet->toggleLanguage("EN");
    EXPECT_FALSE(sheet->canClear());
    sheet->toggleQuality(2);
    EXPECT_EQ(sheet->built().minQuality, ChannelQuality::fullHd);
    EXPECT_EQ(sheet->qualityHeading(), "Resolution — FHD");
    sheet->setOnlyArchive(true);
    sheet->setOnly4k(true);
    sheet->moveYears(2000, 2001);
    sheet->clearAll();
    EXPECT_FALSE(sheet->canClear());
    EXPECT_TRUE(sheet->built().isEmpty());
    // Choosing the same quality twice clears it, so the quality has no separate "any" choice to
    // press.
    sheet->toggleQuality(1);
    sheet->toggleQuality(1);
    EXPECT_FALSE(sheet->built().minQuality);
}

TEST(FilterSheet, ApplyReturnsTheBuiltFilterDismissReturnsNone)
{
    SheetFixture fx;
    const CatalogFilter old{.languages = {"FR"}};
    auto applied = fx.open(old);
    applied->toggleLanguage("EN");
    applied->apply();
    ASSERT_TRUE(applied->result());
    EXPECT_EQ(applied->result()->languages, (QSet<QString>{"FR", "EN"}));

    auto dismissed = fx.open(old);
    dismissed->toggleLanguage("EN");
    // After clearing, built() is an empty filter. Dismissing must still give no result at all, so
    // that a caller can tell "no change" from "filter removed".
    dismissed->clearAll();
    dismissed->dismiss();
    EXPECT_TRUE(dismissed->isClosed());
    EXPECT_FALSE(dismissed->result());
}

TEST(FilterSheet, NoOfferedLanguagesNoSection)
{
    SheetFixture fx;
    EXPECT_FALSE(fx.open({}, {})->showLanguages());
    auto sheet = fx.open({});
    EXPECT_TRUE(sheet->showLanguages());
    EXPECT_EQ(sheet->languagesVariant().at(0).toMap().value("label").toString(), "EN  9");
}

TEST(CategoryPane, SelectionEnablementAndIcons)
{
    CategoryPane pane;
    // Checks the model's rules at its signals and aborts the run on a breach, such as rows
    // changing without notice.
    QAbstractItemModelTester tester(&pane, QAbstractItemModelTester::FailureReportingMode::Fatal);
    EXPECT_EQ(pane.rowCount(), 0);
    pane.setEntries({{"__all__", "All"}, {"__favourites__", "Favourites"}, {"__recent__", "Recent"}, {"7", "News"}});
    pane.setSelectedId("__all__");
    // The spies start after the first entries and selection, so they count only what follows.
    QSignalSpy changed(&pane, &QAbstractItemModel::dataChanged);
    QSignalSpy reset(&pane, &QAbstractItemModel::modelReset);
    pane.setSelectedId("7");
    // One signal for row 0, which loses the selection, and one for row 3, which gains it.
    EXPECT_EQ(changed.count(), 2);
    EXPECT_TRUE(pane.data(pane.index(3), CategoryPane::SelectedRole).toBool());
    EXPECT_FALSE(pane.data(pane.index(0), CategoryPane::SelectedRole).toBool());
    EXPECT_EQ(pane.data(pane.index(1), CategoryPane::IconRole).toString(), "favorite");
    EXPECT_EQ(pane.data(pane.index(2), CategoryPane::IconRole).toString(), "history");
    EXPECT_EQ(pane.data(pane.index(3), CategoryPane::IconRole).toString(), "");
    // Setting equal entries again must not reset the model, since a reset makes an attached view
    // drop its state.
    pane.setEntries({{"__all__", "All"}, {"__favourites__", "Favourites"}, {"__recent__", "Recent"}, {"7", "News"}});
    EXPECT_EQ(reset.count(), 0);

    QSignalSpy chosen(&pane, &CategoryPane::selected);
    pane.setEnabled(false);
    // A disabled pane ignores the choice altogether; it is not kept for later, as the single
    // signal after enabling shows.
    pane.choose("__all__");
    EXPECT_EQ(chosen.count(), 0);
    pane.setEnabled(true);
    pane.choose("__all__");
    ASSERT_EQ(chosen.count(), 1);
    EXPECT_EQ(chosen.at(0).at(0).toString(), "__all__");
}
