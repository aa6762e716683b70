#pragma once
// What the pictures show when they have no picture, and which addresses they may load. Every
// rule here is decided in C++ so that the QML views only bind to it.

#include <QColor>
#include <QObject>
#include <QString>
#include <QVariant>

namespace tavrin {

namespace artwork {
// Up to two letters for a title: the first two code points of a one-word title, else the first
// code point of each of the first two words; upper-cased. Empty for a blank title.
QString initials(const QString& title);
// The placeholder colour of a title: the same title always gets the same colour. An empty title
// takes `emptyColour` (the theme's highest surface container).
QColor tint(const QString& title, const QColor& emptyColour);
// Only http and https addresses with a host are ever fetched: a playlist must not make the app
// read local files (file:, qrc:, data: and anything else show the placeholder).
bool fetchable(const QString& url);
// The rating chip stands for a rating above 0; its text has one decimal.
bool showsRating(const QVariant& rating);
QString ratingText(double rating);
// The resume bar stands for a progress above 0 and is filled to the progress clamped to 0..1.
bool showsProgress(const QVariant& progress);
double progressFill(const QVariant& progress);
} // namespace artwork

// The same rules for QML (the ArtworkRules singleton of Tavrin.Ui).
class QmlArtworkRules : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    Q_INVOKABLE QString initials(const QString& title) const { return artwork::initials(title); }
    Q_INVOKABLE QColor tint(const QString& title, const QColor& emptyColour) const { return artwork::tint(title, emptyColour); }
    Q_INVOKABLE bool fetchable(const QString& url) const { return artwork::fetchable(url); }
    // The address of the picture through the artwork image provider; empty when not fetchable.
    Q_INVOKABLE QString source(const QString& url) const;
    // The same picture with its corners rounded to radiusPx (in pixels) by the provider, and,
    // with crop, cut to the size the view asks for: no mask is needed to draw it.
    Q_INVOKABLE QString roundedSource(const QString& url, int radiusPx, bool crop) const;
    Q_INVOKABLE bool showsRating(const QVariant& rating) const { return artwork::showsRating(rating); }
    Q_INVOKABLE QString ratingText(double rating) const { return artwork::ratingText(rating); }
    Q_INVOKABLE bool showsProgress(const QVariant& progress) const { return artwork::showsProgress(progress); }
    Q_INVOKABLE double progressFill(const QVariant& progress) const { return artwork::progressFill(progress); }
};

} // namespace tavrin
