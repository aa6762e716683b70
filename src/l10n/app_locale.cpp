/*
 * Holds the fixed table of interface languages and finds records in it by code or by system
 * locale. The records are built once, inside all(), and handed out by reference or pointer, so
 * their addresses stay the same and can be compared. Each record turns its compiled messages into
 * a hash only when they are first asked for, so languages that are not used cost little.
 */
#include "l10n/app_locale.h"

#include <array>

namespace tavrin {

AppLocale::AppLocale(const char* code, const char* englishName, const char* nativeName,
    const l10n::MessageTable* table)
    : _code(QString::fromUtf8(code))
    , _englishName(QString::fromUtf8(englishName))
    , _nativeName(QString::fromUtf8(nativeName))
    , _table(table)
{
}

const QHash<QString, QString>& AppLocale::messages() const
{
    // The once flag lets several threads ask at the same time: one builds the hash and the others
    // wait for it. If the table repeats a key, the later text replaces the earlier one.
    std::call_once(_built, [this] {
        _messages.reserve(qsizetype(_table->size()));
        for (const l10n::Message& m : *_table)
            _messages.insert(QString::fromUtf8(m.key), QString::fromUtf8(m.text));
    });
    return _messages;
}

QLocale AppLocale::locale() const
{
    // Only the language is given, so QLocale fills in its default script and territory for it.
    return QLocale(QLocale::codeToLanguage(_code, QLocale::ISO639Part1));
}

std::span<const AppLocale> AppLocale::all()
{
    namespace m = l10n::messages;
    // Built on first use, so the tables of the other files are certainly initialised.
    static const AppLocale records[] = {
        {"en", "English", "English", &m::en},
        {"hu", "Hungarian", "Magyar", &m::hu},
        {"de", "German", "Deutsch", &m::de},
        {"sk", "Slovak", "Slovenčina", &m::sk},
        {"cs", "Czech", "Čeština", &m::cs},
        {"pl", "Polish", "Polski", &m::pl},
        {"ro", "Romanian", "Română", &m::ro},
        {"hr", "Croatian", "Hrvatski", &m::hr},
        {"sr", "Serbian", "Srpski", &m::sr},
        {"sl", "Slovenian", "Slovenščina", &m::sl},
        {"fr", "French", "Français", &m::fr},
        {"it", "Italian", "Italiano", &m::it},
        {"es", "Spanish", "Español", &m::es},
        {"pt", "Portuguese", "Português", &m::pt},
        {"nl", "Dutch", "Nederlands", &m::nl},
        {"tr", "Turkish", "Türkçe", &m::tr},
        {"el", "Greek", "Ελληνικά", &m::el},
        {"ru", "Russian", "Русский", &m::ru},
        {"uk", "Ukrainian", "Українська", &m::uk},
        {"sv", "Swedish", "Svenska", &m::sv},
        {"nb", "Norwegian", "Norsk", &m::nb},
        {"da", "Danish", "Dansk", &m::da},
        {"fi", "Finnish", "Suomi", &m::fi},
        {"ar", "Arabic", "العربية", &m::ar},
        {"bg", "Bulgarian", "Български", &m::bg},
        {"zh", "Chinese", "中文", &m::zh},
        {"sq", "Albanian", "Shqip", &m::sq},
        {"mk", "Macedonian", "Македонски", &m::mk},
        {"bs", "Bosnian", "Bosanski", &m::bs},
        {"lt", "Lithuanian", "Lietuvių", &m::lt},
        {"lv", "Latvian", "Latviešu", &m::lv},
        {"et", "Estonian", "Eesti", &m::et},
        {"fa", "Persian", "فارسی", &m::fa},
        {"he", "Hebrew", "עברית", &m::he},
        {"ja", "Japanese", "日本語", &m::ja},
        {"ko", "Korean", "한국어", &m::ko},
        {"hi", "Hindi", "हिन्दी", &m::hi},
        {"vi", "Vietnamese", "Tiếng Việt", &m::vi},
        {"id", "Indonesian", "Bahasa Indonesia", &m::id},
        {"th", "Thai", "ไทย", &m::th},
    };
    // The span points into the static array, so it stays valid until the program exits.
    return records;
}

const AppLocale& AppLocale::english()
{
    // Relies on English being the first record in all(); reordering the table would change the
    // fallback language.
    return all().front();
}

const AppLocale* AppLocale::byCode(const QString& code)
{
    for (const AppLocale& record : all()) {
        if (record.code() == code)
            return &record;
    }
    return nullptr;
}

const AppLocale& AppLocale::forSystem(const QLocale& locale)
{
    // The locale's language in its canonical two-letter form: QLocale already reads the legacy
    // codes "in", "iw" and "mo" as Indonesian, Hebrew and Romanian.
    const AppLocale* record = byCode(QLocale::languageToCode(locale.language(), QLocale::ISO639Part1));
    // A system locale of German in Austria gives "de" and so the German record; Welsh gives "cy",
    // which has no record, and falls back to English.
    return record ? *record : english();
}

QList<QLocale> AppLocale::supportedLocales()
{
    QList<QLocale> locales;
    for (const AppLocale& record : all())
        locales.append(record.locale());
    // Same order as all(), since each record adds one locale.
    return locales;
}

} // namespace tavrin
