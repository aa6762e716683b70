/*
 * Exposes the filter choices to QML as properties. Those that can change share one notify signal,
 * so a single edit refreshes derived values such as the headings and canClear as well, while the
 * choice of visible sections is fixed at construction and therefore constant. The owner constructs
 * the object from a filter, lets the view call the edit methods, waits for closed() and then reads
 * result().
 */
#pragma once
// The filter sheet's choices, edited on a copy of the filter in force: the caller's filter
// changes only when the sheet is applied (result()), never when it is dismissed.

#include "core/clock.h"
#include "data/models/catalog_filter.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <optional>
#include <utility>
#include <vector>

namespace tavrin {

class AppText;

class FilterSheet : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariantList languages READ languagesVariant NOTIFY choicesChanged)
    Q_PROPERTY(bool showLanguages READ showLanguages CONSTANT)
    Q_PROPERTY(bool showRating READ showRating CONSTANT)
    Q_PROPERTY(bool showYear READ showYear CONSTANT)
    Q_PROPERTY(bool showArchive READ showArchive CONSTANT)
    Q_PROPERTY(bool showQuality READ showQuality CONSTANT)
    Q_PROPERTY(bool canClear READ canClear NOTIFY choicesChanged)
    Q_PROPERTY(bool only4k READ only4k WRITE setOnly4k NOTIFY choicesChanged)
    Q_PROPERTY(bool onlyArchive READ onlyArchive WRITE setOnlyArchive NOTIFY choicesChanged)
    Q_PROPERTY(int minQuality READ minQualityIndex NOTIFY choicesChanged)
    Q_PROPERTY(double ratingStart READ ratingStart NOTIFY choicesChanged)
    Q_PROPERTY(double ratingEnd READ ratingEnd NOTIFY choicesChanged)
    Q_PROPERTY(int yearStart READ yearStart NOTIFY choicesChanged)
    Q_PROPERTY(int yearEnd READ yearEnd NOTIFY choicesChanged)
    Q_PROPERTY(int currentYear READ currentYear NOTIFY choicesChanged)
    Q_PROPERTY(QString qualityHeading READ qualityHeading NOTIFY choicesChanged)
    Q_PROPERTY(QString ratingHeading READ ratingHeading NOTIFY choicesChanged)
    Q_PROPERTY(QString yearHeading READ yearHeading NOTIFY choicesChanged)
public:
    // Lower end of the year range: shown while no first year is set, and used by moveYears() to
    // recognise the full range.
    static constexpr int firstYear = 1950;

    // Which parts the view shows. Hiding a part does not drop its value: a limit that came in with
    // the filter stays in built().
    struct Sections {
        bool showArchive = false;
        bool showQuality = false;
        bool showRating = true;
        bool showYear = true;
    };

    // Each language is a tag with the number shown beside it; an empty list hides the language
    // section. Text and clock are kept by reference and must outlive the sheet.
    FilterSheet(const CatalogFilter& filter, std::vector<std::pair<QString, int>> languages, Sections sections,
                const AppText& text, Clock& clock = systemClock(), QObject* parent = nullptr);

    // The filter built from the current choices.
    CatalogFilter built() const;

    bool showLanguages() const { return !_offered.empty(); }
    bool showRating() const { return _sections.showRating; }
    bool showYear() const { return _sections.showYear; }
    bool showArchive() const { return _sections.showArchive; }
    bool showQuality() const { return _sections.showQuality; }
    // Asks a freshly built filter, so CatalogFilter::isEmpty() alone decides what counts as
    // nothing to clear.
    bool canClear() const { return !built().isEmpty(); }
    bool only4k() const { return _only4k; }
    bool onlyArchive() const { return _onlyArchive; }
    // -1 without a minimum; else 0 sd, 1 hd, 2 fullHd, 3 ultraHd.
    int minQualityIndex() const;
    // The defaults 0 and 10 are the edges at which moveRating() drops a limit, so passing an open
    // end back unchanged leaves it open.
    double ratingStart() const { return _minRating.value_or(0.0); }
    double ratingEnd() const { return _maxRating.value_or(10.0); }
    int currentYear() const;
    int yearStart() const { return _yearFrom.value_or(firstYear); }
    int yearEnd() const { return _yearTo.value_or(currentYear()); }
    QString qualityHeading() const;
    QString ratingHeading() const;
    QString yearHeading() const;
    QString ratingSummary() const;
    QString yearSummary() const;
    // Built anew on each read as a list of maps with the keys tag, label and selected.
    QVariantList languagesVariant() const;

    Q_INVOKABLE void toggleLanguage(const QString& tag);
    // index as minQuality; choosing the one chosen clears it.
    Q_INVOKABLE void toggleQuality(int index);
    // Both ends are written on each call, so the end that did not move has to be passed along with
    // its present value.
    Q_INVOKABLE void moveRating(double start, double end);
    Q_INVOKABLE void moveYears(double start, double end);
    void setOnly4k(bool on);
    void setOnlyArchive(bool on);
    Q_INVOKABLE void clearAll();
    // The sheet closes: applied gives the built filter, dismissed gives none.
    Q_INVOKABLE void apply();
    Q_INVOKABLE void dismiss();
    bool isClosed() const { return _closed; }
    // Empty while the sheet is open and also after a dismissal; isClosed() tells the two apart.
    const std::optional<CatalogFilter>& result() const { return _result; }

Q_SIGNALS:
    void choicesChanged();
    void closed();

private:
    void _changed() { Q_EMIT choicesChanged(); }

    // Kept in the order the caller gave, which is also the order of languagesVariant().
    std::vector<std::pair<QString, int>> _offered;
    Sections _sections;
    const AppText& _text;
    Clock& _clock;
    // A tag that came with the filter but is not in _offered stays here and goes into built(),
    // though no entry shows it.
    QSet<QString> _languages;
    // For this and the other optional limits, empty means that the filter sets no bound on that
    // side.
    std::optional<double> _minRating;
    std::optional<double> _maxRating;
    std::optional<int> _yearFrom;
    std::optional<int> _yearTo;
    bool _only4k = false;
    bool _onlyArchive = false;
    std::optional<ChannelQuality> _minQuality;
    bool _closed = false;
    // Written only by apply() and dismiss(), each time before closed() is emitted.
    std::optional<CatalogFilter> _result;
};

} // namespace tavrin
