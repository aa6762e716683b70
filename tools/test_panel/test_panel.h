#pragma once
// A stand-in Xtream Codes panel on 127.0.0.1 for tests and for running the app by hand.
//
//   TestPanel panel({.user = "u", .password = "p", .live = 100});
//   panel.listen();                      // port 0: a free one
//   profile.baseUrl = QUrl(panel.baseUrl());
//   panel.setFault(PanelFault::serverError, "get_live_streams", 1);   // the next one answers 503
//
// It answers player_api.php as real panels do, quirks included: numbers and flags sent as text,
// identities sometimes as numbers and sometimes as text, "null" and "" for missing pictures,
// lists that are objects keyed by index (series episodes), base64 guide titles, HTTP 200 with
// {"user_info":{"auth":0}} for wrong credentials. The catalogue is generated from the sizes in
// PanelOptions and is the same on every run. Stream paths (/live/, /movie/, /series/ and
// /streaming/timeshift.php) are served from a folder of clips (generateClips) or, without one,
// from filler bytes; Range requests are honoured.

#include "loopback_server.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QString>
#include <memory>
#include <optional>

namespace tavrin::test {

struct PanelOptions {
    QString user = QStringLiteral("user");
    QString password = QStringLiteral("pass");
    int live = 40;     // live channels
    int movies = 20;   // films
    int series = 8;    // series, each with two seasons of three episodes
    int maxConnections = 2;
    // Folder written by generateClips; empty: streams are filler bytes.
    QString clipsDir;
    // "Now" for the account's dates and the guides, in epoch seconds; 0: the real time.
    qint64 nowSecs = 0;
    // Logos and posters as small generated pictures, each its own (else one transparent pixel).
    bool demoArtwork = false;
    // Series 1 also has a season 0 of two specials, listed before its other seasons.
    bool specials = false;
    // Live channels as a real panel sends them: the clip again and again as one endless stream,
    // its clock running on, paced a little faster than it plays; as HLS, a playlist of the last
    // segments on air that never ends. Off: the clip once.
    bool endlessLive = false;
    // Films, episodes and catch-up from a clip of this many seconds (written by generateClips
    // with the same length); 0: the short clip.
    int filmSeconds = 0;
    // Above 0: series 2's first season has this many episodes (a long-running show).
    int bigSeason = 0;
};

enum class PanelFault {
    none,
    wrongCredentials, // 200 {"user_info":{"auth":0}}
    expired,          // an active account whose exp_date lies in the past
    unauthorized,     // 401 with a short plain body
    forbidden,        // 403 with a short plain body
    blockPage401,     // 401 with an antivirus block page (HTML)
    blockPage403,     // 403 with an antivirus block page (HTML)
    notFound,         // 404
    serverError,      // 503
    htmlPage,         // 200 with an HTML page
    truncatedJson,    // 200 with the answer cut in half
    malformedJson,    // 200 with text that is no JSON
    slow,             // the right answer, after slowMs
    stall,            // the status line, headers and half the body, then silence
    trickle,          // the right answer, one byte every trickleMs
    drop,             // the connection closes without an answer
    dropMidBody,      // half the body, then the connection closes
    hold,             // no answer until server().releaseHeld()
    notXtream,        // 200 with {} for the sign-in (an HTTP server that is no panel)
    emptyGuide,       // 200 with a guide that lists no programme
};

class TsLoop;

// Which generated list.
enum class PanelList { live, movies, series };

class TestPanel : public QObject {
    Q_OBJECT
public:
    explicit TestPanel(PanelOptions options = {}, QObject* parent = nullptr);
    ~TestPanel() override;

    bool listen(quint16 port = 0);
    quint16 port() const { return _server.port(); }
    QString baseUrl() const { return _server.baseUrl(); } // http://127.0.0.1:PORT
    LoopbackServer& server() { return _server; }
    const PanelOptions& options() const { return _options; }

    // Switches a fault on for one scope: "auth" (the sign-in, no action), an action name such as
    // "get_live_streams", "*" (every API request) or "stream" (stream and catch-up paths). It
    // applies to the next `times` requests of that scope, or to all of them when times < 0. A
    // fault of a named scope wins over "*".
    void setFault(PanelFault fault, const QString& scope = QStringLiteral("*"), int times = -1);
    void clearFaults();
    int slowMs = 1500;
    int trickleMs = 100;

    // API requests answered so far for a scope ("auth", an action name, or "*" for all).
    int apiRequests(const QString& scope = QStringLiteral("*")) const;
    int streamRequests() const { return _streamRequests; }
    // Pictures served so far whose path starts with "/icons/" and the folder ("episode/").
    int iconRequests(const QString& folder) const { return _iconRequests.value(folder); }

    // The exact body served for a list action.
    QByteArray listJson(PanelList list) const;
    // The block page of the blockPage faults; it names Kaspersky (and says "reset").
    static QByteArray blockPage();

    // Writes clip.ts (MPEG-TS), clip.mp4 and hls/index.m3u8 with its segments into dir with
    // ffmpeg: a 4-second 320x240 test picture with a tone. False (and why) when ffmpeg fails.
    static bool generateClips(const QString& dir, QString* error = nullptr, int seconds = 4);
    // Writes the longer clip for films (film-<seconds>s.ts and .mp4) into dir.
    static bool generateFilmClip(const QString& dir, int seconds, QString* error = nullptr);
    static QString filmClipName(int seconds, const QString& extension);

private:
    LoopbackReply _api(const LoopbackRequest& request);
    LoopbackReply _stream(const LoopbackRequest& request);
    LoopbackReply _hls(const LoopbackRequest& request);
    LoopbackReply _endless(const LoopbackRequest& request);
    LoopbackReply _livePlaylist();
    LoopbackReply _liveSegment(const LoopbackRequest& request, qint64 sequence);
    // The clip's HLS segments (file names and lengths in seconds), read once.
    const QList<std::pair<QString, double>>& _segments() const;
    std::optional<PanelFault> _takeFault(const QString& scope);
    LoopbackReply _faulty(PanelFault fault, LoopbackReply good) const;
    QByteArray _authAnswer(bool expired) const;
    QByteArray _categories(PanelList list) const;
    QByteArray _vodInfo(const QString& id) const;
    QByteArray _seriesInfo(const QString& id) const;
    QByteArray _epg(const QString& streamId, bool full, int limit) const;
    QByteArray _clip(const QString& name) const;
    qint64 _now() const;

    struct Fault {
        PanelFault fault;
        int remaining; // < 0: until cleared
    };

    PanelOptions _options;
    LoopbackServer _server;
    QHash<QString, Fault> _faults;
    QHash<QString, int> _apiCounts;
    int _streamRequests = 0;
    QHash<QString, int> _iconRequests;
    mutable QHash<int, QByteArray> _lists;
    mutable QByteArray _filler;
    mutable std::shared_ptr<const TsLoop> _liveLoop;
    mutable QList<std::pair<QString, double>> _hlsSegments;
    QElapsedTimer _onAir; // live channels run from the panel's start
};

} // namespace tavrin::test
