#pragma once
// The languages of the interface: one constant record per language with its code, its names and
// its messages. Records are compared by identity; there is exactly one of each.

#include "l10n/message_table.h"

#include <QHash>
#include <QList>
#include <QLocale>
#include <QString>

#include <mutex>
#include <span>

namespace tavrin {

class AppLocale {
public:
    // `table` must outlive the record (the compiled tables do).
    AppLocale(const char* code, const char* englishName, const char* nativeName,
        const l10n::MessageTable* table);
    AppLocale(const AppLocale&) = delete;
    AppLocale& operator=(const AppLocale&) = delete;

    const QString& code() const { return _code; }
    const QString& englishName() const { return _englishName; }
    const QString& nativeName() const { return _nativeName; }
    // Key to text, built from the compiled table on first use and constant after that.
    const QHash<QString, QString>& messages() const;
    // The language alone, as a locale.
    QLocale locale() const;

    // The 40 records in the order of the language dialog.
    static std::span<const AppLocale> all();
    static const AppLocale& english();
    // The record whose code equals `code` exactly (case-sensitive); null when none does.
    static const AppLocale* byCode(const QString& code);
    // The record for the system's language (region and script ignored, legacy codes mapped);
    // English when the language is not one of ours.
    static const AppLocale& forSystem(const QLocale& locale);
    static QList<QLocale> supportedLocales();

private:
    QString _code;
    QString _englishName;
    QString _nativeName;
    const l10n::MessageTable* _table;
    mutable std::once_flag _built;
    mutable QHash<QString, QString> _messages;
};

} // namespace tavrin
