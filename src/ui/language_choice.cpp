/*
 * Presents the chosen interface language and stores a new one. Settings are read afresh through
 * the reader on each call; only the locale in force is held here. choose() starts a coroutine in
 * which store() writes a changed copy of the settings, and changed() then makes bound properties
 * read again.
 */
#include "ui/language_choice.h"

#include "core/log.h"
#include "l10n/app_locale.h"

#include <QPointer>

namespace tavrin {

LanguageChoice::LanguageChoice(Reader read, Writer write, QObject* parent)
    : QObject(parent)
    , _read(std::move(read))
    , _write(std::move(write))
{
}

void LanguageChoice::setLocaleInForce(const QLocale& locale)
{
    _inForce = locale;
    Q_EMIT changed();
}

QString LanguageChoice::label() const
{
    // When the code matches no language, the label names the one matched to the locale in force.
    const AppLocale* chosen = AppLocale::byCode(chosenCode());
    return (chosen ? *chosen : AppLocale::forSystem(_inForce)).nativeName();
}

QString LanguageChoice::chosenCode() const
{
    return _read().localeCode.value_or(QString());
}

QVariantList LanguageChoice::rows() const
{
    const QString chosen = chosenCode();
    QVariantList rows;
    // A stored code that matches no language leaves this row unchecked too.
    rows << QVariantMap{{QStringLiteral("value"), QString::fromLatin1(matchSystem)},
                        {QStringLiteral("title"), QString()},
                        {QStringLiteral("subtitle"), QString()},
                        {QStringLiteral("checked"), AppLocale::byCode(chosen) == nullptr && chosen.isEmpty()}};
    for (const AppLocale& locale : AppLocale::all()) {
        rows << QVariantMap{{QStringLiteral("value"), locale.code()},
                            {QStringLiteral("title"), locale.nativeName()},
                            {QStringLiteral("subtitle"), locale.englishName()},
                            {QStringLiteral("checked"), locale.code() == chosen}};
    }
    return rows;
}

void LanguageChoice::choose(const QString& value)
{
    // The lambda captures nothing: its arguments are copied into the coroutine and so outlive this
    // call. Nobody awaits the task, so a failed write is caught and logged here.
    [](QPointer<LanguageChoice> self, QString value) -> QCoro::Task<void> {
        try {
            if (self)
                co_await self->store(value);
        } catch (const std::exception& e) {
            log().error(QStringLiteral("zone"), QString::fromUtf8(e.what()));
        }
    }(this, value);
}

QCoro::Task<void> LanguageChoice::store(QString value)
{
    AppSettings::Changes changes;
    if (value == QLatin1String(matchSystem))
        changes.clearLocale = true;
    else
        changes.localeCode = value;
    // This object may be destroyed during the write, so the pointer is tested before signalling.
    QPointer<LanguageChoice> self(this);
    co_await _write(_read().copyWith(changes));
    if (self)
        Q_EMIT changed();
}

} // namespace tavrin
