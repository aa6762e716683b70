#pragma once
// Short, low-resolution clips that ffmpeg makes once into a folder of the temporary area:
// an MPEG-TS clip with two audio tracks (eng, fra), the same clip as HLS, a clip whose picture is
// red above and blue below, and a subtitle file. serveClips() puts them on a LoopbackServer.

#include <QByteArray>
#include <QString>

namespace tavrin::test {

class LoopbackServer;

struct MediaClips {
    bool ok = false;
    QString error;     // why ffmpeg could not make them
    QString folder;
    QString ts;        // av.ts: 10 s, 160x90, 25 fps, H.264 with two AAC tracks
    QString hlsFolder; // hls/index.m3u8 with 2 s segments of av.ts
    QString split;     // split.ts: 3 s, red top half, blue bottom half
    QString subtitles; // subs.srt: cues over the first 10 s
    static constexpr int tsSeconds = 10;
};

// Made at first use (reused when another test process made them already).
const MediaClips& mediaClips();

// Routes on the server: /av.ts, /split.ts, /hls/* (ranges honoured).
void serveClips(LoopbackServer& server);

QByteArray readAll(const QString& path);

} // namespace tavrin::test
