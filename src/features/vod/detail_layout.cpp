/*
 * Turns the stored layout into values QML can show directly, with blank or missing parts given as
 * empty or null. A page hands a complete new DetailLayoutData to _setLayout, and the getters work
 * from that stored value each time they are read.
 */
#include "features/vod/detail_layout.h"

#include "l10n/app_text.h"
#include "ui/failure_presentation.h"

#include <algorithm>

namespace tavrin {

DetailLayoutState::DetailLayoutState(const AppText& text, QObject* parent) : QObject(parent), _text(text) {}

QStringList DetailLayoutState::shownFacts() const
{
    QStringList out;
    for (const QString& fact : _layout.facts)
        if (!fact.trimmed().isEmpty())
            out << fact;
    return out;
}

QString DetailLayoutState::shownPlot() const
{
    if (!_layout.plot || _layout.plot->trimmed().isEmpty())
        return QString();
    return *_layout.plot;
}

QVariantList DetailLayoutState::shownCredits() const
{
    QVariantList out;
    for (const auto& [label, names] : _layout.credits)
        if (!names.isEmpty())
            out << QVariantMap{{QStringLiteral("label"), label}, {QStringLiteral("names"), names.join(QStringLiteral(", "))}};
    return out;
}

QVariant DetailLayoutState::failureVariant() const
{
    if (!_layout.failure)
        return QVariant();
    return QVariant::fromValue(FailureFacts(*_layout.failure));
}

QString DetailLayoutState::favouriteTooltip() const
{
    return _text.call(_layout.favourite ? QStringLiteral("common.removeFromFavourites")
                                        : QStringLiteral("common.addToFavourites"));
}

QVariant DetailLayoutState::progressVariant() const
{
    // Zero and below count as no progress, so 0.0 gives null, while 1.2 is cut to 1.0.
    if (!_layout.progress || *_layout.progress <= 0)
        return QVariant();
    return std::clamp(*_layout.progress, 0.0, 1.0);
}

QString DetailLayoutState::ratingFact(double rating)
{
    return QStringLiteral("★ ") + QString::number(rating, 'f', 1);
}

void DetailLayoutState::_setLayout(DetailLayoutData layout)
{
    // The new layout is in place before the signal goes out, so a reader woken by it gets the new
    // values. The signal is sent even when nothing differs.
    _layout = std::move(layout);
    Q_EMIT changed();
}

} // namespace tavrin
