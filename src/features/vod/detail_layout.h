#pragma once
// What the page frame of the film and series pages shows, as the pages' state objects give it:
// the header, poster, facts, credits, busy bar, failure and the heart. The pages fill it on every
// rebuild from their current data; QML only lays it out.

#include "core/failure.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <optional>
#include <utility>
#include <vector>

namespace tavrin {

class AppText;

struct DetailLayoutData {
    QString title;
    std::optional<QString> poster;
    std::optional<QString> backdrop;
    QStringList facts;                                    // as given; blank ones are not shown
    std::optional<QString> plot;
    std::vector<std::pair<QString, QStringList>> credits; // label (already looked up) to names
    bool busy = false;
    std::optional<Failure> failure;
    bool favourite = false;
    std::optional<double> progress;
};

class DetailLayoutState : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString poster READ poster NOTIFY changed)
    Q_PROPERTY(QString backdrop READ backdrop NOTIFY changed)
    Q_PROPERTY(QStringList facts READ shownFacts NOTIFY changed)
    Q_PROPERTY(QString plot READ shownPlot NOTIFY changed)
    // [{label, names}] in order; lists of no names left out; names joined by ", ".
    Q_PROPERTY(QVariantList credits READ shownCredits NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    // A FailureFacts value, or null.
    Q_PROPERTY(QVariant failure READ failureVariant NOTIFY changed)
    Q_PROPERTY(bool favourite READ favourite NOTIFY changed)
    Q_PROPERTY(QString favouriteTooltip READ favouriteTooltip NOTIFY changed)
    // Null, or 0..1 when above 0.
    Q_PROPERTY(QVariant progress READ progressVariant NOTIFY changed)
public:
    explicit DetailLayoutState(const AppText& text, QObject* parent = nullptr);

    const DetailLayoutData& layout() const { return _layout; }
    QString title() const { return _layout.title; }
    QString poster() const { return _layout.poster.value_or(QString()); }
    QString backdrop() const { return _layout.backdrop.value_or(QString()); }
    QStringList shownFacts() const;
    QString shownPlot() const;
    QVariantList shownCredits() const;
    bool busy() const { return _layout.busy; }
    QVariant failureVariant() const;
    bool favourite() const { return _layout.favourite; }
    QString favouriteTooltip() const;
    QVariant progressVariant() const;

    // "★ 8.0": the rating with exactly one decimal.
    static QString ratingFact(double rating);

Q_SIGNALS:
    void changed();

protected:
    void _setLayout(DetailLayoutData layout);
    const AppText& _text;

private:
    DetailLayoutData _layout;
};

} // namespace tavrin
