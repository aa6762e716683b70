/*
 * Turns keys into text for C++ through call() and for QML through text(), both ending in lookup().
 * The language is a pointer to a shared record, so switching it copies no messages and only
 * signals the change.
 */
#include "l10n/app_text.h"

#include <QJSValueIterator>

namespace tavrin {

AppText::AppText(const AppLocale& locale, QObject* parent)
    : QObject(parent)
    , _locale(&locale)
{
}

void AppText::setLocale(const AppLocale& locale)
{
    if (&locale == _locale)
        return;
    _locale = &locale;
    Q_EMIT localeChanged();
}

void AppText::setCode(const QString& code)
{
    const AppLocale* record = AppLocale::byCode(code);
    setLocale(record ? *record : AppLocale::forSystem(QLocale::system()));
}

bool AppText::rightToLeft() const
{
    return _locale->locale().textDirection() == Qt::RightToLeft;
}

QString AppText::lookup(const AppLocale& locale, const QString& key, const Args& args)
{
    auto found = locale.messages().constFind(key);
    if (found == locale.messages().cend()) {
        // The iterator now belongs to the English hash, so it must be compared with that hash's
        // end.
        const auto& english = AppLocale::english().messages();
        found = english.constFind(key);
        if (found == english.cend())
            return key;
    }
    QString text = *found;
    // Each pass works on the result of the one before: with a = "{b}" and then b = "x", "{a}" ends
    // as "x".
    for (const auto& [name, value] : args)
        text.replace(u'{' + name + u'}', value);
    return text;
}

QString AppText::text(const QString& key, const QJSValue& args) const
{
    Args pairs;
    if (args.isObject()) {
        QJSValueIterator it(args);
        while (it.hasNext()) {
            it.next();
            pairs.append({it.name(), it.value().toString()});
        }
    }
    return call(key, pairs);
}

} // namespace tavrin
