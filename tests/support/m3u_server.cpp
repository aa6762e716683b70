/*
 * Serves one playlist and one guide over loopback HTTP and bends the answers as a test asks. The
 * two routes read the stored bodies and faults when a request arrives, so a setter called between
 * requests changes the next answer. Both build their answers through _reply(), which starts from a
 * plain 200 and turns the fault into reply fields or a different reply. The static generators do
 * not touch the server: a test passes their bytes to setPlaylist() or setGuide().
 */
#include "m3u_server.h"

#include "core/gzip.h"

#include <QDateTime>

namespace tavrin::test {

M3uServer::M3uServer() : _server(std::make_unique<LoopbackServer>())
{
    _server->route(QStringLiteral("/get.php"), [this](const LoopbackRequest&) {
        LoopbackReply r = _reply(_playlist, "audio/x-mpegurl", _playlistFault);
        // The limit is compared with the body really being sent, after the fault was applied. With
        // a 100-byte body, 40 sets a hold and 100 does not; 0 counts as a limit too, as only
        // negative values switch it off.
        if (_holdPlaylistAfter >= 0 && _holdPlaylistAfter < r.body.size())
            r.holdAfter = _holdPlaylistAfter;
        return r;
    });
    _server->route(QStringLiteral("/xmltv.php"), [this](const LoopbackRequest& request) {
        // One-off faults are used up in the order they were added, one per request, and hide the
        // standing fault until the list is empty. A queued none therefore gives one good answer in
        // the middle of a standing fault.
        const M3uFault fault = _guideFaultsOnce.isEmpty() ? _guideFault : _guideFaultsOnce.takeFirst();
        // Handled here because _reply() does not see the request, whose target is sent back as the
        // new location. A one-off redirectLoop covers a single request: the followed one meets the
        // next fault in line, so only the standing fault really loops.
        if (fault == M3uFault::redirectLoop)
            return LoopbackReply::text(302, "Found").withHeader("Location", request.target);
        return _reply(_guide, _guideType, fault);
    });
}

M3uServer::~M3uServer() = default;

bool M3uServer::listen() { return _server->listen(); }

QUrl M3uServer::playlistUrl() const
{
    return _server->url(QStringLiteral("/get.php?username=u&password=%1&type=m3u_plus").arg(QLatin1String(password)));
}

QUrl M3uServer::guideUrl() const
{
    return _server->url(QStringLiteral("/xmltv.php?username=u&password=%1").arg(QLatin1String(password)));
}

void M3uServer::setGuide(QByteArray xml, bool gzip, QByteArray contentType)
{
    // Compressed once, when set, so _reply() works on the compressed bytes: stall and cut then
    // count positions in the gzip data, not in the XML.
    _guide = gzip ? gzipCompress(xml) : std::move(xml);
    _guideType = std::move(contentType);
}

void M3uServer::failNextGuides(M3uFault fault, int count)
{
    // New faults queue behind those still waiting, and a count of zero or less adds nothing.
    for (int i = 0; i < count; ++i)
        _guideFaultsOnce.append(fault);
}

// The paths in these two counters must stay equal to the ones routed in the constructor.
int M3uServer::playlistRequests() const { return _server->requestCount(QStringLiteral("/get.php")); }
int M3uServer::guideRequests() const { return _server->requestCount(QStringLiteral("/xmltv.php")); }

// Some faults keep the given body and change only how it is delivered; others replace the whole
// reply, and body and contentType are then dropped.
LoopbackReply M3uServer::_reply(const QByteArray& body, const QByteArray& contentType, M3uFault fault) const
{
    LoopbackReply r = LoopbackReply::text(200, body, contentType);
    switch (fault) {
    case M3uFault::none:
        break;
    case M3uFault::noContentLength:
        r.sendContentLength = false;
        break;
    case M3uFault::slow:
        r.chunkSize = 512;
        r.chunkDelayMs = 5;
        break;
    case M3uFault::stall:
        // Half the body, but at most 2000 bytes: a body of 1000 stops after 500, one of 10000
        // after 2000.
        r.stallAfter = qMin<qint64>(body.size() / 2, 2000);
        break;
    case M3uFault::neverAnswer:
        r.neverAnswer = true;
        break;
    case M3uFault::hold:
        r.hold = true;
        break;
    case M3uFault::html:
        r = LoopbackReply::html("<!DOCTYPE html>\n<html><head><title>Login</title></head><body>Please sign in</body></html>");
        break;
    case M3uFault::notFound:
        r = LoopbackReply::text(404, "Not Found");
        break;
    case M3uFault::serverError:
        r = LoopbackReply::text(503, "Service Unavailable");
        break;
    case M3uFault::forbidden:
        r = LoopbackReply::text(403, "Forbidden: bad credentials");
        break;
    case M3uFault::blockPage:
        r = LoopbackReply::html("<html><body><h1>Blocked</h1>This page was blocked by Fortinet FortiGuard web filtering.</body></html>", 401);
        break;
    case M3uFault::drop:
        r.dropBeforeAnswer = true;
        break;
    case M3uFault::garbage:
        r = LoopbackReply::text(200, QByteArray(3000, '\x01') + "\xff\xfe not a document \x00\x02", "application/xml");
        break;
    case M3uFault::cut:
        r.dropAfter = body.size() / 2;
        break;
    case M3uFault::redirectLoop:
        break; // answered by the route
    }
    return r;
}

// Numbers start at 1000, so channel 3 ends in 1003.ts. playlist() writes its addresses through
// this too, which keeps a test's expected address in step with the text.
QString M3uServer::streamAddress(const PlaylistShape& shape, int i) { return shape.streamBase + QString::number(1000 + i) + QStringLiteral(".ts"); }

QByteArray M3uServer::playlist(const PlaylistShape& shape)
{
    QByteArray out = "#EXTM3U";
    if (!shape.headerGuide.isEmpty())
        out += " x-tvg-url=\"" + shape.headerGuide.toUtf8() + "\"";
    out += "\n";
    for (int i = 0; i < shape.channels; ++i) {
        const QByteArray n = QByteArray::number(i);
        out += "#EXTINF:-1";
        // With 10 channels and withoutTvgId 2, channels 0 to 7 get an id and 8 and 9 do not.
        if (i < shape.channels - shape.withoutTvgId)
            out += " tvg-id=\"ch" + n + ".example\"";
        out += " tvg-name=\"Channel " + n + "\" tvg-logo=\"http://logos.example/" + n + ".png\"";
        // The test also keeps the remainder from dividing by zero. With 3 groups, channel 4 lands
        // in Group 1.
        if (shape.groups > 0)
            out += " group-title=\"Group " + QByteArray::number(i % shape.groups) + "\"";
        out += ",Channel " + n + "\n" + streamAddress(shape, i).toUtf8() + "\n";
    }
    // These come after the complete entries, so what follows each is another #EXTINF line or the
    // end of the text.
    for (int i = 0; i < shape.withoutAddress; ++i)
        out += "#EXTINF:-1 group-title=\"Group 0\",Lost " + QByteArray::number(i) + "\n";
    return out;
}

QByteArray M3uServer::guide(const GuideShape& shape)
{
    auto stamp = [](qint64 ms) {
        return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(QStringLiteral("yyyyMMddHHmmss")).toLatin1() + " +0000";
    };
    QByteArray out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE tv SYSTEM \"xmltv.dtd\">\n<tv>\n";
    const QStringList all = shape.channels + shape.extraChannels;
    for (const QString& id : all)
        out += "  <channel id=\"" + id.toUtf8() + "\"><display-name>" + id.toUtf8() + "</display-name></channel>\n";
    for (const QString& id : all) {
        for (int i = 0; i < shape.perChannel; ++i) {
            // The product is computed in 64 bits. With 60 minutes, programme 2 starts 7,200,000 ms
            // after startMs, and each stop equals the next start, so a channel has no gaps.
            const qint64 start = shape.startMs + qint64(i) * shape.minutes * 60'000;
            out += "  <programme start=\"" + stamp(start) + "\" stop=\"" + stamp(start + shape.minutes * 60'000LL)
                + "\" channel=\"" + id.toUtf8() + "\">\n    <title lang=\"en\">" + id.toUtf8() + " show " + QByteArray::number(i)
                + "</title>\n    <desc lang=\"en\">About show " + QByteArray::number(i) + ".</desc>\n  </programme>\n";
        }
    }
    out += "</tv>\n";
    return out;
}

} // namespace tavrin::test
