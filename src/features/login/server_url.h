#pragma once
// Reading a typed or pasted Xtream Codes server address, and the short form it is shown in.

#include "data/models/profile.h"

#include <QString>
#include <QUrl>
#include <optional>

namespace tavrin {

struct ParsedServer {
    QUrl baseUrl;                    // scheme, host, port and path only
    std::optional<QString> username;
    std::optional<QString> password;

    bool hasCredentials() const
    {
        return username && password && !username->isEmpty() && !password->isEmpty();
    }
    bool operator==(const ParsedServer&) const = default;
};

class ServerUrl {
public:
    // Nothing when the text is not a usable http(s) server address.
    static std::optional<ParsedServer> parse(const QString& text);
    // Host (an IPv6 host in brackets), the port unless it is the scheme's default, and the path.
    static QString describe(const QUrl& address);
    // The text that fills the address field for a stored address: an M3U address whole, an
    // Xtream address as described, with "https://" in front for https. parse() reads it back to
    // the same base address.
    static QString editable(const QUrl& address, PlaylistKind kind = PlaylistKind::xtream);
};

} // namespace tavrin
