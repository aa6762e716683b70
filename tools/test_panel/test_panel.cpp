/*
 * Serves a small fake IPTV panel over a loopback HTTP server: JSON answers about channels, films,
 * series and guide, and the streams behind them. A request goes through the routes set up in the
 * constructor to _api, _hls or _stream; these count it, take a pending fault for its scope, build
 * the good reply and let _faulty spoil it. List contents follow from the item number alone, so the
 * lists and the detail answers agree without a shared table. Live streams come from short clips
 * repeated on a moving clock. The generate functions write those clips with ffmpeg and must run
 * before the clips can be served.
 */
#include "test_panel.h"

#include "demo_artwork.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStringList>
#include <algorithm>
#include <QtMath>
#include <cmath>
#include <utility>

namespace tavrin::test {

// One MPEG-TS clip played again and again as one stream, the way a live channel's stream goes
// on: every pass moves the clock stamps (PTS, DTS and PCR, 90 kHz) on by the clip's length and
// carries on each stream's continuity counter, so that a player sees no jump and no gap.
class TsLoop {
public:
    // Measures the clip once so that pass() can work out any repeat without state. It counts
    // payload packets per PID, for the continuity counters, and finds the playing length from the
    // spread of PTS values.
    explicit TsLoop(QByteArray clip) : _clip(std::move(clip))
    {
        _since.start();
        // Drops a partial packet at the end, so the loops can step by 188 bytes without reading
        // past the data.
        _clip.truncate(_clip.size() - _clip.size() % kPacket);
        QHash<int, QList<qint64>> stamps;
        for (qsizetype at = 0; at < _clip.size(); at += kPacket) {
            const auto* p = reinterpret_cast<const uchar*>(_clip.constData() + at);
            // A packet without the 0x47 sync byte means this is not plain 188-byte TS. The clip is
            // emptied and _length stays 0, which makes ok() false.
            if (p[0] != 0x47) {
                _clip.clear();
                return;
            }
            const int pid = ((p[1] & 0x1F) << 8) | p[2];
            // The continuity counter goes up only on packets that carry payload, so packets with
            // just an adaptation field must not be counted.
            if (p[3] & 0x10)
                ++_payloadPackets[pid];
            if (const int pts = _ptsOffset(p); pts > 0)
                stamps[pid] << _read(p + pts);
        }
        for (auto it = stamps.begin(); it != stamps.end(); ++it) {
            QList<qint64> v = it.value();
            // Frames may be stored in decoding order, where PTS values jump back and forth.
            // Sorting gives the true first and last stamp and the gaps between neighbours.
            std::sort(v.begin(), v.end());
            // The smallest gap above zero stands for the length of one frame; equal stamps are
            // passed over.
            qint64 step = 0;
            for (qsizetype i = 1; i < v.size(); ++i)
                if (v[i] > v[i - 1] && (step == 0 || v[i] - v[i - 1] < step))
                    step = v[i] - v[i - 1];
            if (!v.isEmpty())
                _length = std::max(_length, v.last() - v.first() + step);
        }
    }
    // Check this before using seconds() as a divisor, as passNow() does. A clip of null packets
    // has good sync bytes but no PTS, so its length is 0 and it fails here.
    bool ok() const { return !_clip.isEmpty() && _length > 0; }
    qint64 size() const { return _clip.size(); }
    double seconds() const { return double(_length) / 90000.0; }
    // The pass on air now: a channel runs on while nobody watches, so a reconnect goes on later
    // in the stream, not from its start.
    qint64 passNow() const { return qint64(double(_since.elapsed()) / 1000.0 / seconds()); }

    // Pass n is worked out straight from the original clip, never from pass n - 1, so passes can
    // be asked for in any order. A PID with 1003 payload packets needs its counter moved on by
    // 2006 in pass 2, which is 6 modulo 16.
    QByteArray pass(qint64 n) const { return shifted(_clip, n * _length, [&](int pid) { return n * _payloadPackets.value(pid); }); }
    qint64 lengthTicks() const { return _length; }

    // Any piece of the stream with its clock moved on by `shift` (90 kHz) and each stream's
    // continuity counter by what `counterStep` says for it.
    template <class Step> static QByteArray shifted(QByteArray out, qint64 shiftTicks, Step counterStep)
    {
        out.truncate(out.size() - out.size() % kPacket);
        // PTS, DTS and the PCR base are 33-bit counters that wrap to 0, so a shift matters only
        // modulo 2^33.
        const qint64 shift = shiftTicks & kWrap;
        for (qsizetype at = 0; at < out.size(); at += kPacket) {
            auto* p = reinterpret_cast<uchar*>(out.data() + at);
            // Unlike the constructor, this leaves a packet without a sync byte as it is and goes
            // on with the next.
            if (p[0] != 0x47)
                continue;
            const int pid = ((p[1] & 0x1F) << 8) | p[2];
            if (p[3] & 0x10)
                p[3] = uchar((p[3] & 0xF0) | ((p[3] + counterStep(pid)) & 0x0F));
            // The programme clock in the adaptation field.
            if ((p[3] & 0x20) && p[4] >= 7 && (p[5] & 0x10)) {
                // The 33-bit base lies across five bytes, with its lowest bit at the top of the
                // fifth. A sum beyond 33 bits wraps by itself, because the cast in the first write
                // keeps just eight bits.
                const qint64 base = ((qint64(p[6]) << 25) | (p[7] << 17) | (p[8] << 9) | (p[9] << 1) | (p[10] >> 7)) + shift;
                p[6] = uchar(base >> 25);
                p[7] = uchar(base >> 17);
                p[8] = uchar(base >> 9);
                p[9] = uchar(base >> 1);
                // The low seven bits belong to the reserved bits and the 27 MHz extension. The
                // shift is a whole number of 90 kHz ticks, so they do not change.
                p[10] = uchar(((base & 1) << 7) | (p[10] & 0x7F));
            }
            if (const int pts = _ptsOffset(p); pts > 0) {
                _write(p + pts, _read(p + pts) + shift);
                // The two top flag bits are 3 when a DTS follows the PTS. The flags are byte 7 of
                // the PES header and the PTS is at byte 9, hence pts - 2; the DTS starts five
                // bytes after the PTS.
                if ((p[pts - 2] >> 6) == 3)
                    _write(p + pts + 5, _read(p + pts + 5) + shift);
            }
        }
        return out;
    }

private:
    static constexpr int kPacket = 188;
    static constexpr qint64 kWrap = (qint64(1) << 33) - 1;

    // Where a packet's PES header keeps its PTS, or 0.
    static int _ptsOffset(const uchar* p)
    {
        // A PES header can begin only in a packet with the payload unit start bit set and a
        // payload present.
        if (!(p[1] & 0x40) || !(p[3] & 0x10))
            return 0;
        // The payload starts after the 4-byte packet header and, if there is one, the adaptation
        // field: one length byte plus the length it states. With a length of 7 that is 4 + 1 + 7 =
        // 12.
        const int start = 4 + ((p[3] & 0x20) ? 1 + p[4] : 0);
        // This needs room for 9 header bytes and 5 PTS bytes, so a header cut off by the end of
        // the packet counts as having no PTS. The size test comes first because a large adaptation
        // length could put start outside the packet.
        if (start + 14 > kPacket || p[start] != 0 || p[start + 1] != 0 || p[start + 2] != 1)
            return 0;
        const int id = p[start + 3];
        // Accepts private stream 1 (0xBD), audio (0xC0 to 0xDF) and video (0xE0 to 0xEF), and then
        // only if the flag for a PTS is set.
        if (!(id == 0xBD || (id >= 0xC0 && id <= 0xEF)) || !(p[start + 7] & 0x80))
            return 0;
        return start + 9;
    }
    static qint64 _read(const uchar* t)
    {
        // A stamp is 33 bits split into 3, 15 and 15, each part followed by a marker bit. The
        // shifts drop the markers and join the parts.
        return (qint64((t[0] >> 1) & 7) << 30) | (qint64(t[1]) << 22) | (qint64(t[2] >> 1) << 15) | (qint64(t[3]) << 7) | (t[4] >> 1);
    }
    static void _write(uchar* t, qint64 v)
    {
        v &= kWrap;
        // The upper four bits tell a lone PTS, a PTS with a DTS, and a DTS apart, so they are
        // kept. The marker bits are written as 1, as the format demands.
        t[0] = uchar((t[0] & 0xF0) | ((v >> 29) & 0x0E) | 1);
        t[1] = uchar(v >> 22);
        t[2] = uchar(((v >> 14) & 0xFE) | 1);
        t[3] = uchar(v >> 7);
        t[4] = uchar(((v << 1) & 0xFE) | 1);
    }

    QByteArray _clip;
    // Payload packets per PID in one pass of the clip: the amount by which that PID's continuity
    // counter moves from one pass to the next.
    QHash<int, qint64> _payloadPackets;
    // Length of one pass in 90 kHz ticks, or 0 when the clip cannot be looped.
    qint64 _length = 0;
    // Started in the constructor and not restarted in this class, so viewers who share one loop
    // share one position in the channel.
    QElapsedTimer _since;
};

namespace {

// A 1x1 transparent PNG for every icon, poster and cover.
const QByteArray& iconPng()
{
    static const QByteArray png = QByteArray::fromBase64(
        "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAQAAAC1HAwCAAAAC0lEQVR42mNkYAAAAAYAAjCB0C8AAAAASUVORK5CYII=");
    return png;
}

QByteArray q(const QString& text)
{
    // A JSON string literal.
    QByteArray out = "\"";
    for (const QChar c : text) {
        if (c == QLatin1Char('"') || c == QLatin1Char('\\')) {
            out += '\\';
            out += char(c.unicode());
        } else if (c.unicode() < 0x20) {
            out += "\\u00" + QByteArray::number(c.unicode(), 16).rightJustified(2, '0');
        } else {
            out += QString(c).toUtf8();
        }
    }
    return out + '"';
}

QByteArray n(qint64 v) { return QByteArray::number(v); }
// The same number as a JSON string. The answers mix both forms on purpose, so a reader has to
// accept "7" as well as 7.
QByteArray qn(qint64 v) { return '"' + QByteArray::number(v) + '"'; }

// About ten items to a category, rounded up, with at least one category and at most eight: 25
// items give 3, 0 items give 1 and 200 items give 8. The category answers and the item lists both
// use it, so the category ids in the items exist.
int categoryCount(int items) { return qBound(1, (items + 9) / 10, 8); }

// Length of one guide programme. Slots start at multiples of this since the epoch.
constexpr qint64 kSlotSecs = 30 * 60;

QString localText(qint64 secs)
{
    return QDateTime::fromSecsSinceEpoch(secs).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

} // namespace

TestPanel::TestPanel(PanelOptions options, QObject* parent) : QObject(parent), _options(std::move(options))
{
    // Starts the clock that _livePlaylist counts segments from, so a playlist channel has been on
    // air since the panel was built.
    _onAir.start();
    _server.route(QStringLiteral("/player_api.php"), [this](const LoopbackRequest& r) { return _api(r); });
    // Panels answer the API under any sub-path.
    _server.route(QStringLiteral("/*"), [this](const LoopbackRequest& r) {
        // The order of these tests matters: whatever matches none of them is taken for a stream
        // address, and _stream answers 404 for paths it cannot split.
        if (r.path.endsWith(QLatin1String("/player_api.php")))
            return _api(r);
        if (r.path.startsWith(QLatin1String("/icons/"))) {
            // Counts by kind, the second part of the path: "/icons/live/5.png" is counted under
            // "live".
            ++_iconRequests[r.path.section(QLatin1Char('/'), 2, 2)];
            return LoopbackReply::text(200, _options.demoArtwork ? demoPicture(r.path) : iconPng(), "image/png");
        }
        if (r.path.startsWith(QLatin1String("/hls/")))
            return _hls(r);
        return _stream(r);
    });
}

TestPanel::~TestPanel() = default;

bool TestPanel::listen(quint16 port) { return _server.listen(port); }

// Arms a fault for one scope: an API action, "auth" for a call without an action, "stream" for
// media, or "*" for whatever has no fault of its own. A new fault replaces the old one in that
// scope. A positive count is used up request by request, a negative one lasts until it is removed,
// and zero removes it.
void TestPanel::setFault(PanelFault fault, const QString& scope, int times)
{
    if (fault == PanelFault::none || times == 0)
        _faults.remove(scope);
    else
        _faults.insert(scope, Fault{fault, times});
}

void TestPanel::clearFaults() { _faults.clear(); }

int TestPanel::apiRequests(const QString& scope) const { return _apiCounts.value(scope); }

// A fixed time from the options makes the guide and the account dates repeatable; otherwise the
// system clock counts.
qint64 TestPanel::_now() const { return _options.nowSecs > 0 ? _options.nowSecs : QDateTime::currentSecsSinceEpoch(); }

// Finds the fault for this request and uses up one of its turns, so it must be called once per
// request. The scope's own fault goes before "*", and while it is there the "*" fault loses no
// turns.
std::optional<PanelFault> TestPanel::_takeFault(const QString& scope)
{
    for (const QString& key : {scope, QStringLiteral("*")}) {
        auto it = _faults.find(key);
        if (it == _faults.end())
            continue;
        const PanelFault f = it->fault;
        // With a count of 2 the first call leaves 1 and the second reaches 0 and removes the
        // entry. A negative count fails the first test and is never lowered. The fault is copied
        // out beforehand because erase() ends the iterator's life.
        if (it->remaining > 0 && --it->remaining == 0)
            _faults.erase(it);
        return f;
    }
    return std::nullopt;
}

// An HTML page that _faulty sends with status 401 or 403, so that a client meets a web page where
// it expects the panel's JSON.
QByteArray TestPanel::blockPage()
{
    return "<!DOCTYPE html>\n<html><head><title>Access blocked</title></head><body>\n"
           "<h1>The requested URL was blocked</h1>\n"
           "<p>The connection was reset: Kaspersky Internet Security blocked access to this web resource "
           "because it may be dangerous. Reset the settings to the preset values to change this.</p>\n"
           "</body></html>\n";
}

// Turns the good reply into the faulty one. Some faults replace it wholly; others keep its content
// and change how it is delivered or where it is cut. It takes the reply by value, so the caller's
// copy can be moved in and altered here.
LoopbackReply TestPanel::_faulty(PanelFault fault, LoopbackReply good) const
{
    // Cuts are made in the middle of this reply's own body, so they scale with its size.
    const qint64 half = good.body.size() / 2;
    switch (fault) {
    case PanelFault::none: return good;
    case PanelFault::wrongCredentials: return LoopbackReply::json("{\"user_info\":{\"auth\":0}}");
    case PanelFault::expired: return LoopbackReply::json(_authAnswer(true));
    case PanelFault::unauthorized: return LoopbackReply::text(401, "Unauthorized");
    case PanelFault::forbidden: return LoopbackReply::text(403, "Forbidden");
    case PanelFault::blockPage401: return LoopbackReply::html(blockPage(), 401);
    case PanelFault::blockPage403: return LoopbackReply::html(blockPage(), 403);
    case PanelFault::notFound: return LoopbackReply::html("<html><body><h1>404 Not Found</h1></body></html>", 404);
    case PanelFault::serverError: return LoopbackReply::text(503, "Service Unavailable");
    case PanelFault::htmlPage:
        return LoopbackReply::html("\n  <!DOCTYPE html>\n<html><head><title>Welcome to nginx!</title></head>"
                                   "<body><h1>Welcome to nginx!</h1></body></html>\n");
    // Keeps at least one byte, so that a body that had content does not turn into an empty one.
    // The list "[]" is cut to "[", which no longer parses.
    case PanelFault::truncatedJson: good.body.truncate(qMax<qint64>(1, half)); return good;
    case PanelFault::malformedJson: return LoopbackReply::json("Server busy, try again later");
    case PanelFault::slow: good.headerDelayMs = slowMs; return good;
    case PanelFault::stall: good.stallAfter = half; return good;
    case PanelFault::trickle:
        good.chunkSize = 1;
        good.chunkDelayMs = trickleMs;
        return good;
    case PanelFault::drop: good.dropBeforeAnswer = true; return good;
    case PanelFault::dropMidBody: good.dropAfter = half; return good;
    case PanelFault::hold: good.hold = true; return good;
    case PanelFault::notXtream: return LoopbackReply::json("{}");
    case PanelFault::emptyGuide: return LoopbackReply::json("{\"epg_listings\":[]}");
    }
    return good;
}

// Answers one API call. The request is counted and its fault taken before the credentials are
// checked, so a refused sign-in counts too, and a fault also replaces the answer to wrong
// credentials.
LoopbackReply TestPanel::_api(const LoopbackRequest& request)
{
    // Full decoding matters most for the user name and password below, where characters escaped in
    // the address must equal the plain text in the options.
    const QString action = request.query.queryItemValue(QStringLiteral("action"), QUrl::FullyDecoded);
    const QString scope = action.isEmpty() ? QStringLiteral("auth") : action;
    _apiCounts[scope] += 1;
    _apiCounts[QStringLiteral("*")] += 1;
    const std::optional<PanelFault> fault = _takeFault(scope);

    const bool signedIn = request.query.queryItemValue(QStringLiteral("username"), QUrl::FullyDecoded) == _options.user
        && request.query.queryItemValue(QStringLiteral("password"), QUrl::FullyDecoded) == _options.password;

    LoopbackReply good;
    if (!signedIn) {
        good = LoopbackReply::json("{\"user_info\":{\"auth\":0}}");
    } else if (action.isEmpty()) {
        good = LoopbackReply::json(_authAnswer(false));
    } else if (action == QLatin1String("get_live_categories")) {
        good = LoopbackReply::json(_categories(PanelList::live));
    } else if (action == QLatin1String("get_vod_categories")) {
        good = LoopbackReply::json(_categories(PanelList::movies));
    } else if (action == QLatin1String("get_series_categories")) {
        good = LoopbackReply::json(_categories(PanelList::series));
    } else if (action == QLatin1String("get_live_streams")) {
        good = LoopbackReply::json(listJson(PanelList::live));
    } else if (action == QLatin1String("get_vod_streams")) {
        good = LoopbackReply::json(listJson(PanelList::movies));
    } else if (action == QLatin1String("get_series")) {
        good = LoopbackReply::json(listJson(PanelList::series));
    } else if (action == QLatin1String("get_vod_info")) {
        good = LoopbackReply::json(_vodInfo(request.query.queryItemValue(QStringLiteral("vod_id"))));
    } else if (action == QLatin1String("get_series_info")) {
        good = LoopbackReply::json(_seriesInfo(request.query.queryItemValue(QStringLiteral("series_id"))));
    } else if (action == QLatin1String("get_short_epg")) {
        bool ok = false;
        int limit = request.query.queryItemValue(QStringLiteral("limit")).toInt(&ok);
        // A limit that is absent or not a number gives four programmes. A limit of 0 is a valid
        // number and gives an empty list.
        good = LoopbackReply::json(_epg(request.query.queryItemValue(QStringLiteral("stream_id")), false, ok ? limit : 4));
    } else if (action == QLatin1String("get_simple_data_table")) {
        good = LoopbackReply::json(_epg(request.query.queryItemValue(QStringLiteral("stream_id")), true, 0));
    } else {
        // Real panels answer unknown actions with an empty list.
        good = LoopbackReply::json("[]");
    }
    // Real panels say text/html for JSON more often than not.
    if (good.status == 200)
        for (auto& h : good.headers)
            if (h.first == "Content-Type")
                h.second = "text/html; charset=UTF-8";
    // The fault comes last, after the content type has been changed. A fault that keeps the good
    // reply therefore keeps text/html, while one that builds its own reply sets its own type.
    return fault ? _faulty(*fault, std::move(good)) : good;
}

// Builds the account answer. An expired account still has "auth":1 and differs in its status,
// message and expiry date, so a client cannot tell it from the auth flag alone.
QByteArray TestPanel::_authAnswer(bool expired) const
{
    const qint64 now = _now();
    // An expired account ended 30 days before the panel's time and an active one ends 365 days
    // after it. Both follow _now(), so they hold for a fixed clock as well.
    const qint64 expiry = expired ? now - 30 * 86400 : now + 365 * 86400;
    QByteArray o = "{\"user_info\":{";
    o += "\"username\":" + q(_options.user) + ",\"password\":" + q(_options.password);
    o += ",\"message\":" + q(expired ? QStringLiteral("Your subscription has ended") : QStringLiteral("Welcome to the test panel"));
    o += ",\"auth\":1,\"status\":" + q(expired ? QStringLiteral("Expired") : QStringLiteral("Active"));
    o += ",\"exp_date\":" + qn(expiry) + ",\"is_trial\":\"0\",\"active_cons\":\"0\",\"created_at\":" + qn(now - 86400);
    o += ",\"max_connections\":" + qn(_options.maxConnections);
    o += ",\"allowed_output_formats\":[\"m3u8\",\"ts\",\"rtmp\"]},";
    o += "\"server_info\":{\"url\":\"127.0.0.1\",\"port\":" + qn(port()) + ",\"https_port\":\"\",";
    o += "\"server_protocol\":\"http\",\"rtmp_port\":\"\",\"timezone\":\"UTC\",\"timestamp_now\":" + n(now);
    o += ",\"time_now\":" + q(localText(now)) + "}}";
    return o;
}

QByteArray TestPanel::_categories(PanelList list) const
{
    const int items = list == PanelList::live ? _options.live : list == PanelList::movies ? _options.movies : _options.series;
    // Each list has its own range of category ids: live from 1, films from 101, series from 201.
    // The same offsets are written out in listJson and _vodInfo and must change together with
    // these.
    const int base = list == PanelList::live ? 0 : list == PanelList::movies ? 100 : 200;
    const QString prefix = list == PanelList::live ? QStringLiteral("Live") : list == PanelList::movies ? QStringLiteral("Films") : QStringLiteral("Series");
    QByteArray o = "[";
    for (int c = 1; c <= categoryCount(items); ++c) {
        if (c > 1)
            o += ',';
        o += "{\"category_id\":" + qn(base + c) + ",\"category_name\":" + q(prefix + QStringLiteral(" %1").arg(c))
            + ",\"parent_id\":0}";
    }
    return o + ']';
}

// Builds the whole list on first use and answers from _lists afterwards. The icon addresses are
// taken from baseUrl() at that first call and stay in the stored text.
QByteArray TestPanel::listJson(PanelList list) const
{
    auto it = _lists.constFind(int(list));
    if (it != _lists.constEnd())
        return *it;
    const QByteArray icons = baseUrl().toUtf8() + "/icons/";
    QByteArray o;
    o += '[';
    if (list == PanelList::live) {
        const int cats = categoryCount(_options.live);
        // Reserves about 360 bytes for each channel up front, so that a list of many thousands
        // does not have to be copied again and again as it grows.
        o.reserve(qsizetype(_options.live) * 360);
        for (int i = 1; i <= _options.live; ++i) {
            if (i > 1)
                o += ',';
            // Every fourth channel has catch-up. _epg uses the same rule for has_archive, so the
            // two must change together.
            const bool archive = i % 4 == 0;
            o += "{\"num\":" + n(i) + ",\"name\":" + q(QStringLiteral("Channel %1").arg(i)) + ",\"stream_type\":\"live\"";
            // Odd values are spread by divisors, so a long enough list holds many mixes of them.
            // Channel 35 has its id as a string and an empty icon; channel 55 has a null icon,
            // because the test for 11 goes before the test for 5.
            o += ",\"stream_id\":" + (i % 7 == 0 ? qn(i) : n(i));
            o += ",\"stream_icon\":" + (i % 11 == 0 ? QByteArray("null") : i % 5 == 0 ? QByteArray("\"\"") : '"' + icons + "live/" + n(i) + ".png\"");
            o += ",\"epg_channel_id\":" + (i % 9 == 0 ? QByteArray("null") : "\"ch" + n(i) + ".test\"");
            // Deals the channels out in turn: with 3 categories, channels 1, 2 and 3 go to
            // categories 1, 2 and 3, and channel 4 goes back to 1.
            o += ",\"added\":" + qn(1700000000 + i) + ",\"is_adult\":\"0\",\"category_id\":" + qn(1 + (i - 1) % cats);
            o += ",\"category_ids\":[" + n(1 + (i - 1) % cats) + "],\"custom_sid\":\"\"";
            o += ",\"tv_archive\":" + n(archive ? 1 : 0) + ",\"direct_source\":\"\",\"tv_archive_duration\":" + (archive ? qn(3) : n(0)) + '}';
        }
    } else if (list == PanelList::movies) {
        const int cats = categoryCount(_options.movies);
        for (int i = 1; i <= _options.movies; ++i) {
            if (i > 1)
                o += ',';
            // Film ids start at 10001 and _vodInfo subtracts the same 10000 to get the number
            // back. Series do the same with 20000 in _seriesInfo.
            const qint64 id = 10000 + i;
            o += "{\"num\":" + n(i) + ",\"name\":" + q(QStringLiteral("Film %1").arg(i)) + ",\"stream_type\":\"movie\"";
            o += ",\"stream_id\":" + n(id) + ",\"stream_icon\":\"" + icons + "movie/" + n(id) + ".png\"";
            // Every third film has an empty rating but still a five-point one. For the others the
            // second is half the first: film 4 gets 5 + 4 * 0.5 = 7 and 3.5.
            if (i % 3 == 0)
                o += ",\"rating\":\"\",\"rating_5based\":4.5";
            else
                o += ",\"rating\":\"" + QByteArray::number(5 + (i % 5) * 0.5) + "\",\"rating_5based\":" + QByteArray::number((5 + (i % 5) * 0.5) / 2);
            o += ",\"added\":" + qn(1700000000 + i) + ",\"is_adult\":\"0\",\"category_id\":" + qn(101 + (i - 1) % cats);
            // Every tenth film has no container; of the others, odd numbers are mkv and even ones
            // mp4. _vodInfo repeats this rule so that the list and the details of a film agree.
            o += ",\"container_extension\":" + (i % 10 == 0 ? QByteArray("null") : i % 2 ? QByteArray("\"mkv\"") : QByteArray("\"mp4\""));
            o += ",\"custom_sid\":null,\"direct_source\":\"\"}";
        }
    } else {
        const int cats = categoryCount(_options.series);
        for (int i = 1; i <= _options.series; ++i) {
            if (i > 1)
                o += ',';
            const qint64 id = 20000 + i;
            o += "{\"num\":" + n(i) + ",\"name\":" + q(QStringLiteral("Series %1").arg(i)) + ",\"series_id\":" + n(id);
            o += ",\"cover\":\"" + icons + "series/" + n(id) + ".png\",\"plot\":" + q(QStringLiteral("The story of series %1.").arg(i));
            // The day is 1 + i % 9, from 1 to 9, so it always fits behind the fixed "0".
            o += ",\"cast\":\"A. Actor, B. Actor\",\"director\":\"C. Director\",\"genre\":\"Drama\",\"releaseDate\":\"2020-01-0" + n(1 + i % 9) + '"';
            o += ",\"last_modified\":" + qn(1700000000 + i) + ",\"rating\":\"8\",\"rating_5based\":4";
            o += ",\"backdrop_path\":[],\"youtube_trailer\":\"\",\"episode_run_time\":\"45\",\"category_id\":" + qn(201 + (i - 1) % cats) + '}';
        }
    }
    o += ']';
    _lists.insert(int(list), o);
    return o;
}

QByteArray TestPanel::_vodInfo(const QString& id) const
{
    bool ok = false;
    const qint64 v = id.toLongLong(&ok);
    const qint64 i = v - 10000;
    // An id that is no number or lies outside the list gets empty arrays where a known film has
    // objects, so a reader must cope with both types.
    if (!ok || i < 1 || i > _options.movies)
        return "{\"info\":[],\"movie_data\":[]}";
    const int cats = categoryCount(_options.movies);
    const QByteArray icons = baseUrl().toUtf8() + "/icons/";
    QByteArray o = "{\"info\":{";
    o += "\"movie_image\":\"" + icons + "movie/" + n(v) + ".png\",\"backdrop_path\":[\"" + icons + "backdrop/" + n(v) + ".png\"]";
    o += ",\"plot\":" + q(QStringLiteral("What happens in film %1.").arg(i)) + ",\"cast\":\"A. Actor, B. Actor\",\"director\":\"C. Director\"";
    o += ",\"genre\":\"Drama / Comedy\",\"releasedate\":\"2021-05-0" + n(1 + i % 9) + "\",\"duration_secs\":" + n(5400 + i);
    o += ",\"duration\":\"01:30:" + QByteArray::number(i % 60).rightJustified(2, '0') + "\",\"rating\":\"7\"},";
    o += "\"movie_data\":{\"stream_id\":" + n(v) + ",\"name\":" + q(QStringLiteral("Film %1").arg(i));
    o += ",\"added\":" + qn(1700000000 + i) + ",\"category_id\":" + qn(101 + (i - 1) % cats);
    o += ",\"container_extension\":" + (i % 10 == 0 ? QByteArray("null") : i % 2 ? QByteArray("\"mkv\"") : QByteArray("\"mp4\""));
    o += ",\"custom_sid\":\"\",\"direct_source\":\"\"}}";
    return o;
}

QByteArray TestPanel::_seriesInfo(const QString& id) const
{
    bool ok = false;
    const qint64 v = id.toLongLong(&ok);
    const qint64 i = v - 20000;
    if (!ok || i < 1 || i > _options.series)
        return "{\"seasons\":[],\"info\":[],\"episodes\":[]}";
    const QByteArray icons = baseUrl().toUtf8() + "/icons/";
    // Just the first series can have specials. They form season 0, and the episode loop below then
    // runs down to 0 instead of 1.
    const bool specials = _options.specials && i == 1;
    QByteArray o = "{\"seasons\":[";
    if (specials)
        o += "{\"season_number\":0,\"name\":\"Specials\"},";
    o += "{\"season_number\":1,\"name\":\"Season 1\"},{\"season_number\":2,\"name\":\"Season 2\"}],";
    o += "\"info\":{\"name\":" + q(QStringLiteral("Series %1").arg(i)) + ",\"cover\":\"" + icons + "series/" + n(v) + ".png\"";
    o += ",\"plot\":" + q(QStringLiteral("The story of series %1.").arg(i)) + ",\"cast\":\"A. Actor, B. Actor\",\"director\":\"C. Director\"";
    o += ",\"genre\":\"Drama\",\"last_modified\":" + qn(1700000000 + i) + ",\"rating\":\"8\",\"backdrop_path\":[\"" + icons
        + "backdrop/" + n(v) + ".png\"],\"category_id\":\"201\"},\"episodes\":{";
    // Seasons keyed by number, later season first, episodes out of order: the reader sorts.
    for (int season = 2; season >= (specials ? 0 : 1); --season) {
        if (season < 2)
            o += ',';
        o += '"' + n(season) + "\":[";
        // The option for a very long season applies to season 1 of the second series; the other
        // numbered seasons have three episodes.
        const bool big = season == 1 && i == 2 && _options.bigSeason > 0;
        const int episodes = season == 0 ? 2 : big ? _options.bigSeason : 3;
        for (int ep = episodes; ep >= 1; --ep) {
            if (ep < episodes)
                o += ',';
            // A big season's episodes take numbers of their own (the others' leave room for nine).
            const qint64 eid = big ? 5000000 + ep : 300000 + i * 100 + season * 10 + ep;
            // The second episode of a season has its number as a string, the others as a plain
            // number.
            o += "{\"id\":" + qn(eid) + ",\"episode_num\":" + (ep == 2 ? qn(ep) : n(ep));
            o += ",\"title\":" + q(QStringLiteral("Series %1 - S%2E%3").arg(i).arg(season).arg(ep));
            o += ",\"container_extension\":" + (ep == 3 ? QByteArray("\"mkv\"") : QByteArray("\"mp4\""));
            o += ",\"info\":{\"duration_secs\":" + n(2700) + ",\"duration\":\"00:45:00\",\"plot\":"
                + q(QStringLiteral("Episode %1 of season %2.").arg(ep).arg(season)) + ",\"movie_image\":\"" + icons + "episode/" + n(eid) + ".png\"}";
            o += ",\"custom_sid\":\"\",\"added\":" + qn(1700000000 + eid) + ",\"season\":" + n(season) + ",\"direct_source\":\"\"}";
        }
        o += ']';
    }
    return o + "}}";
}

QByteArray TestPanel::_epg(const QString& streamId, bool full, int limit) const
{
    bool ok = false;
    const qint64 channel = streamId.toLongLong(&ok);
    if (!ok || channel < 1 || channel > _options.live)
        return "{\"epg_listings\":[]}";
    const qint64 now = _now();
    // Rounds down to the start of the running slot: at 10000 seconds the remainder is 1000, so the
    // slot began at 9000.
    const qint64 current = now - now % kSlotSecs;
    // The full table holds 48 slots, a whole day, with 24 of them before the running one. The
    // short guide begins with the running programme.
    const qint64 first = full ? current - 24 * kSlotSecs : current;
    // A negative limit becomes 0, which gives an empty list.
    const qint64 count = full ? 48 : qMax(0, limit);
    const bool archive = channel % 4 == 0;
    QByteArray o = "{\"epg_listings\":[";
    for (qint64 k = 0; k < count; ++k) {
        const qint64 start = first + k * kSlotSecs;
        const qint64 end = start + kSlotSecs;
        if (k > 0)
            o += ',';
        // The number comes from the slot's start time, not from its place in the answer, so the
        // short guide and the full table give a programme the same title and id. A start at 9000
        // gives "Programme 5".
        const QString title = QStringLiteral("Programme %1 on Channel %2").arg(start / kSlotSecs % 1000).arg(channel);
        // Titles and descriptions are sent in Base64, so they need no JSON escaping.
        o += "{\"id\":" + qn(start) + ",\"epg_id\":\"1\",\"title\":\"" + title.toUtf8().toBase64() + "\",\"lang\":\"en\"";
        o += ",\"start\":" + q(localText(start)) + ",\"end\":" + q(localText(end));
        o += ",\"description\":\"" + QStringLiteral("About %1.").arg(title).toUtf8().toBase64() + "\"";
        o += ",\"channel_id\":\"ch" + n(channel) + ".test\",\"start_timestamp\":" + qn(start) + ",\"stop_timestamp\":" + qn(end);
        if (full)
            o += ",\"now_playing\":" + n(start <= now && now < end ? 1 : 0) + ",\"has_archive\":" + n(archive && end <= now ? 1 : 0);
        o += '}';
    }
    return o + "]}";
}

// Reads a clip from the clips folder. If no folder is set or the file cannot be opened, the caller
// gets filler packets instead of an error, so code that must know whether a file exists has to ask
// for that itself.
QByteArray TestPanel::_clip(const QString& name) const
{
    if (!_options.clipsDir.isEmpty()) {
        QFile f(QDir(_options.clipsDir).filePath(name));
        if (f.open(QIODevice::ReadOnly))
            return f.readAll();
    }
    if (_filler.isEmpty()) {
        // MPEG-TS null packets: a stream that downloads and seeks, but shows nothing.
        QByteArray packet(188, char(0xFF));
        // Sync byte, then PID 0x1FFF, which the standard keeps for null packets, then the flag for
        // payload only. Repeated 4096 times this makes 770048 bytes, kept for later calls.
        packet[0] = 0x47;
        packet[1] = 0x1F;
        packet[2] = char(0xFF);
        packet[3] = 0x10;
        _filler = packet.repeated(1 << 12);
    }
    return _filler;
}

LoopbackReply TestPanel::_stream(const LoopbackRequest& request)
{
    ++_streamRequests;
    // The fault is taken before the address is checked, so a request refused below with 400, 403
    // or 404 uses up a turn as well.
    const std::optional<PanelFault> fault = _takeFault(QStringLiteral("stream"));
    // Split the raw path: a "/" escaped inside a password stays part of it.
    QStringList parts;
    // Splitting comes before decoding. With the password "a/b" sent as "a%2Fb", the path still has
    // the right number of parts.
    const QByteArray rawPath = request.target.left(request.target.indexOf('?') < 0 ? request.target.size() : request.target.indexOf('?'));
    for (const QByteArray& piece : rawPath.split('/'))
        if (!piece.isEmpty())
            parts.append(QUrl::fromPercentEncoding(piece));

    QString user, password, file, kind;
    if (request.path.endsWith(QLatin1String("/streaming/timeshift.php"))) {
        user = request.query.queryItemValue(QStringLiteral("username"), QUrl::FullyDecoded);
        password = request.query.queryItemValue(QStringLiteral("password"), QUrl::FullyDecoded);
        // Catch-up by query has no file name, so a .ts name steers it to the transport stream. The
        // kind stays empty, which makes it count as not live.
        file = QStringLiteral("x.ts");
        if (request.query.queryItemValue(QStringLiteral("stream")).isEmpty()
            || request.query.queryItemValue(QStringLiteral("start")).isEmpty())
            return LoopbackReply::text(400, "Bad Request");
    } else {
        // [sub-path...]/kind/user/password/file
        const qsizetype at = std::max({parts.lastIndexOf(QStringLiteral("live")), parts.lastIndexOf(QStringLiteral("movie")),
                                       parts.lastIndexOf(QStringLiteral("series"))});
        if (at < 0 || parts.size() != at + 4)
            return LoopbackReply::text(404, "Not Found");
        kind = parts[at];
        user = parts[at + 1];
        password = parts[at + 2];
        file = parts[at + 3];
    }
    if (user != _options.user || password != _options.password)
        return LoopbackReply::text(403, "Forbidden");

    const bool live = kind == QLatin1String("live");
    // Endless replies are for requests without a fault. With one pending, the request goes on to
    // the finite clip below, whose body _faulty can measure and cut.
    if (live && _options.endlessLive && !fault && !_options.clipsDir.isEmpty())
        return file.endsWith(QLatin1String(".m3u8")) ? _livePlaylist() : _endless(request);
    // Films, episodes and catch-up from the longer clip when there is one.
    const QString film = _options.filmSeconds > 0 && !live && !_options.clipsDir.isEmpty()
                             ? filmClipName(_options.filmSeconds, file.endsWith(QLatin1String(".mp4")) ? QStringLiteral("mp4") : QStringLiteral("ts"))
                             : QString();
    LoopbackReply good;
    // The file is looked for first because _clip would answer filler for one that does not exist;
    // without it the short clip is used. Playlists have their own branch.
    if (!film.isEmpty() && QFileInfo::exists(QDir(_options.clipsDir).filePath(film)) && !file.endsWith(QLatin1String(".m3u8"))) {
        good = LoopbackReply::bytes(request, _clip(film), true, film.endsWith(QLatin1String(".mp4")) ? "video/mp4" : "video/mp2t");
    } else if (file.endsWith(QLatin1String(".m3u8"))) {
        QByteArray playlist = _clip(QStringLiteral("hls/index.m3u8"));
        // A 'G' is the byte 0x47: the playlist could not be read and _clip gave TS filler. A real
        // playlist starts with '#'. A one-segment playlist then takes its place, and _hls answers
        // its segment.
        if (_options.clipsDir.isEmpty() || playlist.startsWith('G'))
            playlist = "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:4\n#EXT-X-MEDIA-SEQUENCE:0\n#EXTINF:4.0,\nseg0.ts\n#EXT-X-ENDLIST\n";
        QByteArray out;
        for (const QByteArray& line : playlist.split('\n')) {
            // Segment names become absolute paths. Left relative, a player would look for them
            // beside the stream address, under the user and password, and not at the /hls/ route.
            if (!line.isEmpty() && !line.startsWith('#'))
                out += "/hls/" + line.trimmed() + '\n';
            else if (!line.isEmpty())
                out += line + '\n';
        }
        good = LoopbackReply::text(200, out, "application/vnd.apple.mpegurl");
    } else if (file.endsWith(QLatin1String(".mp4")) && QFileInfo::exists(QDir(_options.clipsDir).filePath(QStringLiteral("clip.mp4")))) {
        good = LoopbackReply::bytes(request, _clip(QStringLiteral("clip.mp4")), true, "video/mp4");
    } else {
        // Other endings, .mkv among them, also get the transport stream.
        good = LoopbackReply::bytes(request, _clip(QStringLiteral("clip.ts")), true, "video/mp2t");
    }
    return fault ? _faulty(*fault, std::move(good)) : good;
}

// Serves the segments that the playlists name. It shares the request count and the "stream" fault
// scope with _stream, so one playlist and its segments can use up several turns.
LoopbackReply TestPanel::_hls(const LoopbackRequest& request)
{
    ++_streamRequests;
    const std::optional<PanelFault> fault = _takeFault(QStringLiteral("stream"));
    const QString name = request.path.mid(5);
    // The name has to be a single file name, so that the lookup stays inside the hls folder.
    if (name.contains(QLatin1String("..")) || name.contains(QLatin1Char('/')))
        return LoopbackReply::text(404, "Not Found");
    if (name.startsWith(QLatin1String("live-")) && _options.endlessLive && !fault) {
        bool ok = false;
        // "live-12.ts" gives 12. These names come from _livePlaylist and stand for a place in the
        // endless channel, not for a file; the real segment is found from the number.
        const qint64 sequence = name.mid(5).section(QLatin1Char('.'), 0, 0).toLongLong(&ok);
        if (ok && sequence >= 0)
            return _liveSegment(request, sequence);
    }
    const QByteArray data = _options.clipsDir.isEmpty() ? _clip(QString()) : _clip(QStringLiteral("hls/") + name);
    LoopbackReply good = LoopbackReply::bytes(request, data, true, "video/mp2t");
    return fault ? _faulty(*fault, std::move(good)) : good;
}

// Sends the clip as one stream without an end. The loop is made on the first request and shared by
// later ones, while each reply counts its own passes.
LoopbackReply TestPanel::_endless(const LoopbackRequest& request)
{
    if (!_liveLoop)
        _liveLoop = std::make_shared<const TsLoop>(_clip(QStringLiteral("clip.ts")));
    std::shared_ptr<const TsLoop> loop = _liveLoop;
    // Filler or a clip without usable stamps has no length to repeat by, so it is sent once as it
    // is.
    if (!loop->ok())
        return LoopbackReply::bytes(request, _clip(QStringLiteral("clip.ts")), false, "video/mp2t");
    const qint64 first = loop->passNow();
    LoopbackReply reply = LoopbackReply::bytes(request, loop->pass(first), false, "video/mp2t");
    reply.sendContentLength = false; // a live stream has no length
    // The counter and the loop are held by shared pointers in the callback, so they live as long
    // as the reply does. The body already holds pass first, and each call raises the counter
    // before use, so the next piece is first + 1.
    auto passes = std::make_shared<qint64>(first);
    reply.more = [loop, passes] { return loop->pass(++*passes); };
    // A tenth of a second's worth every 100 ms, and half as much again: the player's cache fills
    // slowly, as from a real server.
    reply.chunkDelayMs = 100;
    // A clip of 1000000 bytes and 10 seconds gives 15000 bytes every 100 ms, where playing uses
    // 10000. One packet is the least, so a tiny clip still moves on.
    reply.chunkSize = int(std::max<double>(188.0, double(loop->size()) * 1.5 / (loop->seconds() * 10.0)));
    return reply;
}

// Reads the names and lengths of the recorded segments from the playlist and keeps them. If
// nothing was found, the next call tries again. Filler in place of a playlist has no #EXTINF line
// and leaves the list empty, which the callers answer with 404.
const QList<std::pair<QString, double>>& TestPanel::_segments() const
{
    if (_hlsSegments.isEmpty()) {
        double length = 0;
        for (const QByteArray& raw : _clip(QStringLiteral("hls/index.m3u8")).split('\n')) {
            const QByteArray line = raw.trimmed();
            if (line.startsWith("#EXTINF:"))
                length = line.mid(8, line.indexOf(',') - 8).toDouble();
            else if (!line.isEmpty() && !line.startsWith('#') && length > 0)
                _hlsSegments.append({QString::fromUtf8(line), std::exchange(length, 0.0)});
        }
    }
    return _hlsSegments;
}

// A live playlist as a panel sends one: the last three segments on air, no end.
LoopbackReply TestPanel::_livePlaylist()
{
    const auto& segments = _segments();
    if (segments.isEmpty())
        return LoopbackReply::text(404, "Not Found");
    double total = 0, longest = 0;
    for (const auto& s : segments) {
        total += s.second;
        longest = std::max(longest, s.second);
    }
    // The number of the running segment, from the time on air and the average segment length. With
    // ten segments of 1 second, 12.5 seconds after the start it is 12, and the playlist lists 10,
    // 11 and 12.
    const qint64 now = qint64(double(_onAir.elapsed()) / 1000.0 / (total / double(segments.size())));
    // At the start there are fewer than three segments to list, and the number must not go below
    // 0.
    const qint64 first = std::max<qint64>(0, now - 2);
    // The media sequence is the number of the first listed segment. It has to move on with the
    // list, as a player uses it to tell new segments from those it already has.
    QByteArray out = "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:" + QByteArray::number(qCeil(longest)) + "\n#EXT-X-MEDIA-SEQUENCE:"
                     + QByteArray::number(first) + '\n';
    for (qint64 m = first; m <= now; ++m)
        out += "#EXTINF:" + QByteArray::number(segments[m % segments.size()].second, 'f', 3) + ",\n/hls/live-" + QByteArray::number(m) + ".ts\n";
    return LoopbackReply::text(200, out, "application/vnd.apple.mpegurl");
}

// Works from the sequence number alone, so a repeated request gets the same bytes. It does not
// check whether the number is in the current playlist.
LoopbackReply TestPanel::_liveSegment(const LoopbackRequest& request, qint64 sequence)
{
    const auto& segments = _segments();
    if (segments.isEmpty())
        return LoopbackReply::text(404, "Not Found");
    double total = 0;
    for (const auto& s : segments)
        total += s.second;
    const qsizetype count = segments.size();
    const QByteArray data = _clip(QStringLiteral("hls/") + segments[sequence % count].first);
    // Each pass of the clip runs the clock on by the clip's length.
    const qint64 shift = qint64(std::llround(double(sequence / count) * total * 90000.0));
    return LoopbackReply::bytes(request, TsLoop::shifted(data, shift, [](int) { return 0; }), true, "video/mp2t");
}

// The one place for this name, used by both the writer and _stream: 600 and "ts" give
// "film-600s.ts". A clip is found only if it was generated with the same number of seconds as the
// option states.
QString TestPanel::filmClipName(int seconds, const QString& extension)
{
    return QStringLiteral("film-%1s.%2").arg(seconds).arg(extension);
}

// Writes the longer film as .ts and .mp4, so a request finds the same content in either container.
// It needs ffmpeg on the search path, waits for it, and overwrites older files. On failure it
// stops, returns false and fills error if that is not null; a file already written stays.
bool TestPanel::generateFilmClip(const QString& dir, int seconds, QString* error)
{
    if (!QDir().mkpath(dir)) {
        if (error)
            *error = QStringLiteral("cannot create ") + dir;
        return false;
    }
    const QStringList input{QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-y"),
                            QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"), QStringLiteral("testsrc2=size=320x240:rate=25"),
                            QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"), QStringLiteral("sine=frequency=330:sample_rate=48000"),
                            QStringLiteral("-t"), QString::number(seconds), QStringLiteral("-c:v"), QStringLiteral("libx264"),
                            QStringLiteral("-preset"), QStringLiteral("ultrafast"), QStringLiteral("-g"), QStringLiteral("50"),
                            QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"), QStringLiteral("-c:a"), QStringLiteral("aac"),
                            QStringLiteral("-b:a"), QStringLiteral("64k")};
    const QList<QStringList> outputs{
        {QStringLiteral("-f"), QStringLiteral("mpegts"), QDir(dir).filePath(filmClipName(seconds, QStringLiteral("ts")))},
        {QStringLiteral("-movflags"), QStringLiteral("+faststart"), QDir(dir).filePath(filmClipName(seconds, QStringLiteral("mp4")))},
    };
    for (const QStringList& out : outputs) {
        QProcess ffmpeg;
        ffmpeg.start(QStringLiteral("ffmpeg"), input + out);
        // Each output may take five minutes. The wait also fails when ffmpeg could not be started,
        // and then errorString() holds the reason, as there is no output to read.
        if (!ffmpeg.waitForFinished(300000) || ffmpeg.exitStatus() != QProcess::NormalExit || ffmpeg.exitCode() != 0) {
            if (error)
                *error = QStringLiteral("ffmpeg failed: ") + QString::fromUtf8(ffmpeg.readAllStandardError()).trimmed() + ffmpeg.errorString();
            return false;
        }
    }
    return true;
}

// Writes the short clips under the names that _stream, _endless and _segments ask for: clip.ts,
// clip.mp4 and hls/index.m3u8 with its segments. The names must change on both sides together.
// Failures are handled as in generateFilmClip.
bool TestPanel::generateClips(const QString& dir, QString* error, int seconds)
{
    // Making the hls folder makes its parent as well. It has to exist before ffmpeg runs, as the
    // segments are written into it.
    if (!QDir().mkpath(dir + QStringLiteral("/hls"))) {
        if (error)
            *error = QStringLiteral("cannot create ") + dir;
        return false;
    }
    const QStringList input{QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("error"),
                            QStringLiteral("-y"), QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                            QStringLiteral("testsrc=size=320x240:rate=25"), QStringLiteral("-f"), QStringLiteral("lavfi"),
                            QStringLiteral("-i"), QStringLiteral("sine=frequency=440:sample_rate=48000"),
                            QStringLiteral("-t"), QString::number(seconds), QStringLiteral("-c:v"), QStringLiteral("libx264"),
                            QStringLiteral("-preset"), QStringLiteral("ultrafast"), QStringLiteral("-g"), QStringLiteral("25"),
                            QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"), QStringLiteral("-c:a"),
                            QStringLiteral("aac"), QStringLiteral("-b:a"), QStringLiteral("64k")};
    const QList<QStringList> outputs{
        {QStringLiteral("-f"), QStringLiteral("mpegts"), dir + QStringLiteral("/clip.ts")},
        {QStringLiteral("-movflags"), QStringLiteral("+faststart"), dir + QStringLiteral("/clip.mp4")},
        {QStringLiteral("-f"), QStringLiteral("hls"), QStringLiteral("-hls_time"), QStringLiteral("1"),
         QStringLiteral("-hls_list_size"), QStringLiteral("0"), QStringLiteral("-hls_segment_filename"),
         dir + QStringLiteral("/hls/seg%d.ts"), dir + QStringLiteral("/hls/index.m3u8")},
    };
    for (const QStringList& out : outputs) {
        QProcess ffmpeg;
        // The output arguments come after the shared inputs and codecs, since ffmpeg applies
        // options to the file that follows them. Each output is encoded in a run of its own.
        ffmpeg.start(QStringLiteral("ffmpeg"), input + out);
        if (!ffmpeg.waitForFinished(120000) || ffmpeg.exitStatus() != QProcess::NormalExit || ffmpeg.exitCode() != 0) {
            if (error)
                *error = QStringLiteral("ffmpeg failed: ") + QString::fromUtf8(ffmpeg.readAllStandardError()).trimmed()
                    + ffmpeg.errorString();
            return false;
        }
    }
    return true;
}

} // namespace tavrin::test
