#pragma once
// Playlists and XMLTV guides on the loopback server, with the ways a provider misbehaves: gzip
// bytes under a plain name, no Content-Length, slow, stalled, a web page instead of a playlist,
// refusals and 404. Addresses carry credentials in their query, as providers' links do.

#include "loopback_server.h"

#include <QByteArray>
#include <QString>
#include <QList>
#include <QStringList>
#include <QUrl>
#include <memory>

namespace tavrin::test {

enum class M3uFault {
    none,
    noContentLength, // the body ends when the connection closes
    slow,            // small pieces with pauses
    stall,           // part of the body, then silence
    neverAnswer,     // the request is read, nothing comes back
    hold,            // kept back until the server releases held answers
    html,            // a login page with status 200
    notFound,        // 404
    serverError,     // 503
    forbidden,       // 403, plain text
    blockPage,       // 401, a filter's block page
    drop,            // the connection closes without a word
    garbage,         // status 200 and bytes that are no document
    cut,             // half of the body, then the connection closes
    redirectLoop,    // a redirect to itself, for ever
};

struct PlaylistShape {
    int channels = 10;
    int groups = 3;
    int withoutAddress = 0;        // "#EXTINF" entries without an address line
    int withoutTvgId = 0;          // the last channels carry no tvg-id
    QString headerGuide;           // x-tvg-url of the header; empty: none
    QString streamBase = QStringLiteral("http://streams.example/live/u/p/");
};

struct GuideShape {
    QStringList channels;         // tvg-ids
    int perChannel = 6;
    qint64 startMs = 0;           // first programme's start, epoch ms
    int minutes = 60;             // each programme's length
    QStringList extraChannels;    // channels nobody wants
};

class M3uServer {
public:
    M3uServer();
    ~M3uServer();
    bool listen();
    LoopbackServer& server() { return *_server; }

    static constexpr const char* password = "pl4ylist-s3cret";
    // /get.php?username=u&password=...&type=m3u_plus
    QUrl playlistUrl() const;
    // /xmltv.php?username=u&password=... (gz: /epg.xml.gz)
    QUrl guideUrl() const;

    void setPlaylist(QByteArray text) { _playlist = std::move(text); }
    // gzip: the bytes are compressed whatever the name and content type say.
    void setGuide(QByteArray xml, bool gzip = false, QByteArray contentType = "application/xml");
    void setPlaylistFault(M3uFault fault) { _playlistFault = fault; }
    // The standing fault of guide requests; one-off faults still waiting are forgotten.
    void setGuideFault(M3uFault fault)
    {
        _guideFault = fault;
        _guideFaultsOnce.clear();
    }
    // The next count guide requests meet this fault; later ones the standing one.
    void failNextGuides(M3uFault fault, int count = 1);
    // The playlist body stops after this many bytes until server().releaseHeld(); -1: it does not.
    void holdPlaylistAfter(qint64 bytes) { _holdPlaylistAfter = bytes; }

    int playlistRequests() const;
    int guideRequests() const;

    static QByteArray playlist(const PlaylistShape& shape);
    static QByteArray guide(const GuideShape& shape);
    // The stream address of channel i of a generated playlist.
    static QString streamAddress(const PlaylistShape& shape, int i);

private:
    LoopbackReply _reply(const QByteArray& body, const QByteArray& contentType, M3uFault fault) const;

    std::unique_ptr<LoopbackServer> _server;
    QByteArray _playlist;
    QByteArray _guide;
    QByteArray _guideType = "application/xml";
    M3uFault _playlistFault = M3uFault::none;
    M3uFault _guideFault = M3uFault::none;
    QList<M3uFault> _guideFaultsOnce;
    qint64 _holdPlaylistAfter = -1;
};

} // namespace tavrin::test
