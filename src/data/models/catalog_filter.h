#pragma once
// Quality and language marks that providers put into names ("UK: News One FHD", "EN - Film
// (2019)", "4K-FR| ..."), and the user's filter over the browsing lists, which uses both.

#include "data/models/enum_names.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>
#include <utility>
#include <vector>

namespace tavrin {

// Compared by declaration order.
enum class ChannelQuality { unknown, sd, hd, fullHd, ultraHd };
template <>
struct EnumNames<ChannelQuality> {
    static constexpr std::array<std::string_view, 5> names{"unknown", "sd", "hd", "fullHd", "ultraHd"};
};

struct ChannelNaming {
    static ChannelQuality qualityOf(const QString& name);
    // Superscript and modifier letters and digits turned into their plain forms.
    static QString fold(const QString& name);
};

struct TitleTags {
    std::optional<QString> language{};
    std::optional<int> year{};
    bool fourK = false;

    static TitleTags of(const QString& title);
    // Codes seen at least 5 times, most frequent first (ties by code), at most 40.
    static std::vector<std::pair<QString, int>> languagesIn(const QStringList& titles);
    // The same from the counts of each code.
    static std::vector<std::pair<QString, int>> languagesOf(const QHash<QString, int>& counts);

    bool operator==(const TitleTags&) const = default;
};

struct CatalogFilter {
    QSet<QString> languages{}; // empty: any
    std::optional<double> minRating{};
    std::optional<double> maxRating{};
    std::optional<int> yearFrom{};
    std::optional<int> yearTo{};
    bool only4k = false;
    bool onlyArchive = false;
    std::optional<ChannelQuality> minQuality{};

    // Rating bounds apply only when a rating is given.
    bool allows(const QString& name, bool hasArchive = false, std::optional<double> rating = std::nullopt) const;
    // The same with the name's tags and quality worked out beforehand (long lists keep them).
    bool allows(const TitleTags& tags, ChannelQuality quality, bool hasArchive, std::optional<double> rating) const;
    bool isEmpty() const;
    // The number shown on the filter button, at most 6.
    int activeCount() const;

    bool operator==(const CatalogFilter&) const = default;
};

} // namespace tavrin
