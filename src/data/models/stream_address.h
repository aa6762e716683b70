#pragma once
// Which addresses of a playlist the player may open. libmpv plays many network schemes beside
// http, and multicast channels name no host ("udp://@239.0.0.1:1234", "rtp://@:1234"); but a
// remote list must never make the player read a local file, device or pipe.

#include <QString>
#include <QUrl>
#include <optional>

namespace tavrin {

// A network scheme that libmpv plays, with a host; for the datagram schemes also the forms that
// name only a port. Never a local scheme (file, data, fd, pipe, devices, wrappers of other
// addresses) nor one that would hand the user's own logins to the named server (smb, sftp).
bool isStreamAddress(const QUrl& url);

// The trimmed text when it reads as a stream address; nothing otherwise.
std::optional<QString> streamAddressText(const std::optional<QString>& text);

} // namespace tavrin
