/*
 * Decides whether an address from a playlist may be handed to the player. The scheme is held
 * against a list of refused names, then against one of admitted names, so a scheme found in
 * neither is turned down too. After that the address needs a host or, for the datagram schemes, at
 * least a port. The text form trims its input, runs the same check and returns the trimmed text
 * itself, not one rebuilt from the parsed address.
 */
#include "data/models/stream_address.h"

#include <algorithm>
#include <iterator>

namespace tavrin {

namespace {

bool isOneOf(const QString& scheme, std::initializer_list<QLatin1String> names)
{
    // Letter case is ignored, but the whole name has to match: "HTTP" equals "http", while "httpx"
    // does not.
    return std::any_of(names.begin(), names.end(), [&](QLatin1String s) { return scheme.compare(s, Qt::CaseInsensitive) == 0; });
}

// Schemes that read local data or wrap another address (which could be a local one), and those
// that log in to the named server with the user's own credentials. Refused even if a later
// change lets them through the network list.
bool isLocalOrUnsafe(const QString& scheme)
{
    // Since whole names are compared, each alias needs an entry of its own, as "bd", "br" and
    // "bluray" show.
    return isOneOf(scheme, {QLatin1String("file"),     QLatin1String("data"),      QLatin1String("qrc"),
                            QLatin1String("fd"),       QLatin1String("fdclose"),   QLatin1String("pipe"),
                            QLatin1String("subfile"),  QLatin1String("concat"),    QLatin1String("concatf"),
                            QLatin1String("memory"),   QLatin1String("hex"),       QLatin1String("null"),
                            QLatin1String("mf"),       QLatin1String("edl"),       QLatin1String("appending"),
                            QLatin1String("slice"),    QLatin1String("lavf"),      QLatin1String("ffmpeg"),
                            QLatin1String("av"),       QLatin1String("avdevice"),  QLatin1String("archive"),
                            QLatin1String("cache"),    QLatin1String("async"),     QLatin1String("crypto"),
                            QLatin1String("md5"),      QLatin1String("tee"),       QLatin1String("unix"),
                            QLatin1String("cdda"),     QLatin1String("dvd"),       QLatin1String("dvdnav"),
                            QLatin1String("bd"),       QLatin1String("br"),        QLatin1String("bluray"),
                            QLatin1String("bdnav"),    QLatin1String("brnav"),     QLatin1String("bluraynav"),
                            QLatin1String("dvb"),      QLatin1String("v4l2"),      QLatin1String("smb"),
                            QLatin1String("sftp"),     QLatin1String("javascript")});
}

// The network schemes of `mpv --list-protocols`.
bool isNetworkScheme(const QString& scheme)
{
    // This list does the admitting. A new scheme has to be added here and must not stand in the
    // refused list, which is asked first.
    return isOneOf(scheme, {QLatin1String("http"),    QLatin1String("https"),   QLatin1String("httpproxy"),
                            QLatin1String("rtmp"),    QLatin1String("rtmpe"),   QLatin1String("rtmps"),
                            QLatin1String("rtmpt"),   QLatin1String("rtmpte"),  QLatin1String("rtmpts"),
                            QLatin1String("rtsp"),    QLatin1String("rtsps"),   QLatin1String("rtp"),
                            QLatin1String("srtp"),    QLatin1String("udp"),     QLatin1String("srt"),
                            QLatin1String("rist"),    QLatin1String("mms"),     QLatin1String("mmst"),
                            QLatin1String("mmsh"),    QLatin1String("mmshttp"), QLatin1String("tcp"),
                            QLatin1String("tls"),     QLatin1String("ftp"),     QLatin1String("gopher"),
                            QLatin1String("gophers"), QLatin1String("ipfs"),    QLatin1String("ipns")});
}

// Datagram schemes whose multicast or listening form names only a port.
bool mayOmitHost(const QString& scheme)
{
    return isOneOf(scheme, {QLatin1String("udp"), QLatin1String("rtp"), QLatin1String("srtp"), QLatin1String("srt"),
                            QLatin1String("rist")});
}

} // namespace

bool isStreamAddress(const QUrl& url)
{
    if (!url.isValid())
        return false;
    const QString scheme = url.scheme();
    if (scheme.isEmpty() || isLocalOrUnsafe(scheme) || !isNetworkScheme(scheme))
        return false;
    if (!url.host().isEmpty())
        return true;
    return mayOmitHost(scheme) && url.port() > 0;
}

std::optional<QString> streamAddressText(const std::optional<QString>& text)
{
    if (!text)
        return std::nullopt;
    QString t = text->trimmed();
    // Text made only of blanks is empty after trimming and gives nothing, just like an absent
    // text.
    if (t.isEmpty() || !isStreamAddress(QUrl(t)))
        return std::nullopt;
    return t;
}

} // namespace tavrin
