#pragma once
// Reads the text of an M3U playlist into live channels, their groups as live categories and the
// guide address its header names. One pass over the UTF-8 bytes, line by line; nothing fails:
// unreadable lines are skipped and entries without a usable address are counted.

#include "data/models/catalog_models.h"

#include <QByteArrayView>
#include <QString>
#include <QUrl>
#include <optional>
#include <vector>

namespace tavrin {

struct M3uPlaylist {
    std::vector<Channel> channels;     // usable entries in playlist order
    std::vector<Category> categories;  // one per distinct group, in order of first appearance
    std::optional<QUrl> epgUrl;        // the first guide address the header names
    std::vector<QUrl> epgUrls;         // every guide address the header names, in its order
    int unusable = 0;                  // "#EXTINF" entries without a usable address line
};

class M3uParser {
public:
    // The bytes are UTF-8; malformed sequences read as replacement characters.
    static M3uPlaylist parse(QByteArrayView utf8);
    static M3uPlaylist parse(const QByteArray& utf8) { return parse(QByteArrayView(utf8)); }
    static M3uPlaylist parse(const QString& text);

    // The first non-blank line (byte order mark removed) begins with "#EXTM3U", in any case.
    static bool looksLikeM3u(QByteArrayView utf8);
    static bool looksLikeM3u(const QByteArray& utf8) { return looksLikeM3u(QByteArrayView(utf8)); }
    static bool looksLikeM3u(const QString& text);

    // The identity of a group's category. Locks are stored by it, so it depends on the group's
    // own name only: adding or reordering groups never moves a lock to another group.
    static QString categoryIdFor(const QString& groupName);

    // Addresses that may be played: the network schemes libmpv opens, with a host (datagram
    // schemes may name only a port). Never a local file, device or pipe.
    static bool isStreamAddress(const QUrl& url);

private:
    static QString _nameFromUrl(const QUrl& url);
};

} // namespace tavrin
