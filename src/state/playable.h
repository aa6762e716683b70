#pragma once
// Everything the player needs to open one item. Immutable; the player derives copies with another
// address or a saved resume position.

#include "data/models/catalog_models.h"
#include "data/models/media_kind.h"

#include <QMap>
#include <QString>
#include <QUrl>
#include <chrono>
#include <optional>

namespace tavrin {

struct Playable {
    QString id;
    QString title;
    std::optional<QString> subtitle;
    QUrl url;
    std::optional<QUrl> alternateUrl;
    QMap<QString, QString> headers;
    bool isLive = false;
    std::optional<QString> poster;
    std::optional<std::chrono::milliseconds> resumeFrom;
    MediaKind kind = MediaKind::movie;
    std::optional<Channel> channel;
    std::optional<QString> seriesId;
    std::optional<std::chrono::milliseconds> duration;
    bool startOver = false;

    bool isLocal() const { return url.scheme() == QLatin1String("file"); }
    Playable withUrl(const QUrl& address) const;
    Playable withSavedResume(std::optional<std::chrono::milliseconds> position) const;
};

} // namespace tavrin
