/*
 * Builds one table of playback languages and answers lookups from it. The table is made on first
 * use from plain character rows, then shared by reference for the rest of the run; byId() scans it
 * by the iso2 code and hands back a copy of the row, and codes() lists the codes of a single row.
 */
#include "data/models/language.h"

namespace tavrin {

const std::vector<Language>& Language::all()
{
    // A function-local static is initialised once even when several threads make the first call
    // together. The rows hold plain pointers so that they can be constexpr; the QStrings are built
    // here.
    static const std::vector<Language> table = [] {
        struct Row { const char* name; const char* iso1; const char* iso2; const char* alias; };
        static constexpr Row rows[] = {
            {"Hungarian", "hu", "hun", nullptr}, {"English", "en", "eng", nullptr},
            {"German", "de", "ger", "deu"},      {"Slovak", "sk", "slo", "slk"},
            {"Czech", "cs", "cze", "ces"},       {"Romanian", "ro", "rum", "ron"},
            {"Croatian", "hr", "hrv", nullptr},  {"Serbian", "sr", "srp", nullptr},
            {"Slovenian", "sl", "slv", nullptr}, {"Polish", "pl", "pol", nullptr},
            {"French", "fr", "fre", "fra"},      {"Italian", "it", "ita", nullptr},
            {"Spanish", "es", "spa", nullptr},   {"Portuguese", "pt", "por", nullptr},
            {"Dutch", "nl", "dut", "nld"},       {"Turkish", "tr", "tur", nullptr},
            {"Greek", "el", "gre", "ell"},       {"Russian", "ru", "rus", nullptr},
            {"Ukrainian", "uk", "ukr", nullptr}, {"Arabic", "ar", "ara", nullptr},
            {"Swedish", "sv", "swe", nullptr},   {"Norwegian", "no", "nor", nullptr},
            {"Danish", "da", "dan", nullptr},    {"Finnish", "fi", "fin", nullptr},
        };
        std::vector<Language> out;
        for (const Row& r : rows) {
            Language l{QString::fromLatin1(r.name), QString::fromLatin1(r.iso1), QString::fromLatin1(r.iso2), {}};
            // A null alias leaves the list empty, so Hungarian's codes() gives "hun", "hu" and
            // German's gives "ger", "de", "deu".
            if (r.alias)
                l.aliases << QString::fromLatin1(r.alias);
            out.push_back(std::move(l));
        }
        return out;
    }();
    return table;
}

std::optional<Language> Language::byId(const std::optional<QString>& id)
{
    if (!id)
        return std::nullopt;
    // Only iso2 is compared, case-sensitively: "ger" finds German, while "deu", "de" and "GER"
    // find nothing.
    for (const Language& l : all())
        if (l.iso2 == *id)
            return l;
    return std::nullopt;
}

QStringList Language::codes() const
{
    QStringList out{iso2, iso1};
    out << aliases;
    return out;
}

} // namespace tavrin
