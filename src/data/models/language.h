#pragma once
// The fixed table of playback languages offered as preferred audio and subtitle languages.

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace tavrin {

struct Language {
    QString name{}; // English name
    QString iso1{}; // ISO 639-1
    QString iso2{}; // ISO 639-2 bibliographic: the identity stored in the settings
    QStringList aliases{};

    static const std::vector<Language>& all();
    // The row whose iso2 is the identity; nothing for an unknown identity or none.
    static std::optional<Language> byId(const std::optional<QString>& id);
    // iso2, iso1, then the aliases: the player's preference list.
    QStringList codes() const;

    bool operator==(const Language&) const = default;
};

} // namespace tavrin
