/*
 * Makes a small set of media files with the ffmpeg program and offers them to players over a
 * LoopbackServer. mediaClips() runs make() once per process and keeps its result, a failure
 * included, so there is no second try. Inside make() a lock file and a marker file let several
 * processes share one folder. serveClips() starts from that same result, so it can be the call
 * that triggers the encoding and blocks while it runs. Check ok before relying on the files, since
 * the paths can be filled in even after a failure.
 */
#include "media_clips.h"

#include "loopback_server.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QLockFile>

namespace tavrin::test {

namespace {

bool runFfmpeg(const QStringList& args, QString* error)
{
    QProcess p;
    // -nostdin keeps ffmpeg from waiting for input and -y lets it overwrite what an interrupted
    // run left behind. At log level error, stderr holds little more than the text wanted for the
    // message.
    p.start(QStringLiteral("ffmpeg"), QStringList{QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("error"),
                                                   QStringLiteral("-nostdin"), QStringLiteral("-y")}
                                          + args);
    if (!p.waitForStarted(10000)) {
        *error = QStringLiteral("ffmpeg did not start: ") + p.errorString();
        return false;
    }
    p.waitForFinished(120000);
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        *error = QStringLiteral("ffmpeg failed: ") + QString::fromUtf8(p.readAllStandardError());
        return false;
    }
    return true;
}

MediaClips make()
{
    // ctest runs every test case as a process of its own: the clips are made by the first one,
    // under a lock, into one folder of the temporary area that the others reuse.
    MediaClips c;
    const QDir dir(QDir::temp().filePath(QStringLiteral("tavrin-test-clips-v1")));
    if (!QDir().mkpath(dir.path())) {
        c.error = QStringLiteral("cannot make ") + dir.path();
        return c;
    }
    QLockFile lock(dir.filePath(QStringLiteral(".lock")));
    // Zero means that a lock never goes stale by age. Encoding can outlast Qt's default limit, and
    // a waiting process must not take the lock over while the clips are half made.
    lock.setStaleLockTime(0);
    // Waits without a time limit. The lock is held until this function returns, so looking for the
    // marker, encoding and writing the marker form one step for other processes.
    if (!lock.lock()) {
        c.error = QStringLiteral("cannot lock ") + dir.path();
        return c;
    }
    // Filled in before the marker is looked at, so reused clips have their paths as well.
    c.folder = dir.path();
    c.ts = dir.filePath(QStringLiteral("av.ts"));
    c.hlsFolder = dir.filePath(QStringLiteral("hls"));
    c.split = dir.filePath(QStringLiteral("split.ts"));
    c.subtitles = dir.filePath(QStringLiteral("subs.srt"));
    const QString done = dir.filePath(QStringLiteral(".done"));
    // Only the marker is checked, not the clips. After a change to the ffmpeg arguments below, the
    // old clips stay in use unless the folder gets a new name.
    if (QFile::exists(done)) {
        c.ok = true;
        return c;
    }
    QDir().mkpath(c.hlsFolder);

    const QString secs = QString::number(MediaClips::tsSeconds);
    // Input 0 is the picture, inputs 1 and 2 are tones of 440 and 880 Hz, so the audio tracks
    // differ in pitch as well as in language. A key frame at least every 25 frames, one second
    // here, gives the HLS step places to cut.
    const QStringList av{
        QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"), QStringLiteral("testsrc2=size=160x90:rate=25:duration=") + secs,
        QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"), QStringLiteral("sine=frequency=440:sample_rate=48000:duration=") + secs,
        QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"), QStringLiteral("sine=frequency=880:sample_rate=48000:duration=") + secs,
        QStringLiteral("-map"), QStringLiteral("0:v"), QStringLiteral("-map"), QStringLiteral("1:a"), QStringLiteral("-map"), QStringLiteral("2:a"),
        QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-preset"), QStringLiteral("ultrafast"), QStringLiteral("-g"), QStringLiteral("25"),
        QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"), QStringLiteral("-c:a"), QStringLiteral("aac"), QStringLiteral("-b:a"), QStringLiteral("32k"),
        QStringLiteral("-metadata:s:a:0"), QStringLiteral("language=eng"), QStringLiteral("-metadata:s:a:1"), QStringLiteral("language=fra"),
        QStringLiteral("-f"), QStringLiteral("mpegts"), c.ts};
    // The streams are copied, not encoded again, so segments can begin only at key frames that
    // av.ts already has. List size 0 keeps every segment in the index.
    const QStringList hls{QStringLiteral("-i"), c.ts, QStringLiteral("-map"), QStringLiteral("0"), QStringLiteral("-c"), QStringLiteral("copy"),
                          QStringLiteral("-f"), QStringLiteral("hls"), QStringLiteral("-hls_time"), QStringLiteral("2"),
                          QStringLiteral("-hls_list_size"), QStringLiteral("0"), QStringLiteral("-hls_segment_filename"),
                          c.hlsFolder + QStringLiteral("/seg%03d.ts"), c.hlsFolder + QStringLiteral("/index.m3u8")};
    const QStringList split{
        QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
        QStringLiteral("color=c=red:size=160x90:rate=25:duration=3,drawbox=x=0:y=45:w=160:h=45:color=blue:t=fill"),
        QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-preset"), QStringLiteral("ultrafast"), QStringLiteral("-pix_fmt"),
        QStringLiteral("yuv420p"), QStringLiteral("-f"), QStringLiteral("mpegts"), c.split};
    // The order matters: the HLS step reads the av.ts that the first one writes. The chain stops
    // at the first failure, so error keeps that message.
    if (!runFfmpeg(av, &c.error) || !runFfmpeg(hls, &c.error) || !runFfmpeg(split, &c.error))
        return c;

    QFile srt(c.subtitles);
    if (!srt.open(QIODevice::WriteOnly)) {
        c.error = QStringLiteral("cannot write ") + c.subtitles;
        return c;
    }
    srt.write("1\n00:00:00,000 --> 00:00:05,000\nFirst words\n\n2\n00:00:05,000 --> 00:00:10,000\nLast words\n");
    srt.close();
    // Written last, so a run that failed or died earlier leaves no marker and the next process
    // makes everything again.
    QFile marker(done);
    c.ok = marker.open(QIODevice::WriteOnly);
    if (!c.ok)
        c.error = QStringLiteral("cannot write ") + done;
    return c;
}

} // namespace

const MediaClips& mediaClips()
{
    static const MediaClips clips = make();
    return clips;
}

QByteArray readAll(const QString& path)
{
    QFile f(path);
    // A file that cannot be opened and an empty one look the same to the caller: both give empty
    // bytes.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void serveClips(LoopbackServer& server)
{
    const MediaClips& c = mediaClips();
    // These two clips are read once and copied into their handlers, while HLS files are read from
    // disk at each request.
    const QByteArray ts = readAll(c.ts);
    const QByteArray split = readAll(c.split);
    server.route(QStringLiteral("/av.ts"), [ts](const LoopbackRequest& r) { return LoopbackReply::bytes(r, ts, true, "video/mp2t"); });
    server.route(QStringLiteral("/split.ts"), [split](const LoopbackRequest& r) { return LoopbackReply::bytes(r, split, true, "video/mp2t"); });
    const QString hls = c.hlsFolder;
    server.route(QStringLiteral("/hls/*"), [hls](const LoopbackRequest& r) {
        const QString name = r.path.mid(QStringLiteral("/hls/").size());
        // Only names directly in the folder are answered: "a/b.ts" has a slash and ".." starts
        // with a dot, so both get 404.
        if (name.contains(QLatin1Char('/')) || name.startsWith(QLatin1Char('.')))
            return LoopbackReply::text(404, "no such file");
        const QByteArray data = readAll(hls + QLatin1Char('/') + name);
        if (data.isEmpty())
            return LoopbackReply::text(404, "no such file");
        const QByteArray type = name.endsWith(QLatin1String(".m3u8")) ? "application/vnd.apple.mpegurl" : "video/mp2t";
        return LoopbackReply::bytes(r, data, true, type);
    });
}

} // namespace tavrin::test
