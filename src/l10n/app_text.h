#pragma once
// The text lookup: a message key and named placeholders give the text in the language in force,
// falling back to English and then to the key itself. One object serves the whole app; QML reaches
// it through the AppText singleton of Tavrin.Ui, whose t() re-evaluates when the language changes.

#include "l10n/app_locale.h"

#include <QJSValue>
#include <QList>
#include <QObject>
#include <QString>
#include <utility>

namespace tavrin {

class AppText : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString code READ code WRITE setCode NOTIFY localeChanged)
    Q_PROPERTY(QString nativeName READ nativeName NOTIFY localeChanged)
    Q_PROPERTY(bool rightToLeft READ rightToLeft NOTIFY localeChanged)

public:
    // Placeholder name (without braces) and value, replaced in this order.
    using Args = QList<std::pair<QString, QString>>;

    explicit AppText(const AppLocale& locale = AppLocale::english(), QObject* parent = nullptr);

    const AppLocale& locale() const { return *_locale; }
    // Announces a change only when the record differs (records are compared by identity).
    void setLocale(const AppLocale& locale);

    QString code() const { return _locale->code(); }
    // An unknown code takes the system's language, and that English.
    void setCode(const QString& code);
    QString nativeName() const { return _locale->nativeName(); }
    bool rightToLeft() const;

    QString call(const QString& key, const Args& args = {}) const { return lookup(*_locale, key, args); }
    static QString lookup(const AppLocale& locale, const QString& key, const Args& args = {});

    // For QML: `args` is an object of placeholder names to values, replaced in its property order.
    Q_INVOKABLE QString text(const QString& key, const QJSValue& args = QJSValue()) const;

Q_SIGNALS:
    void localeChanged();

private:
    const AppLocale* _locale;
};

} // namespace tavrin
