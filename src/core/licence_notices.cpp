/*
 * Keeps a process-wide list of functions that produce licence entries and runs them when the
 * entries are wanted. registerNativeLicenses puts the function for libmpv and FFmpeg into the
 * registry, and collect() later calls the registered functions and joins their results. The mutex
 * guards the list of functions, not the calls to them.
 */
#include "core/licence_notices.h"

#include <atomic>

namespace tavrin {

LicenceRegistry& LicenceRegistry::instance()
{
    // Built on the first call; C++ guarantees that this happens once even when several threads
    // arrive together.
    static LicenceRegistry registry;
    return registry;
}

void LicenceRegistry::addSource(LicenceSource source)
{
    // Nothing is run or checked here. An empty function would be accepted and make collect() throw
    // when it is called.
    std::lock_guard lock(_mutex);
    _sources.push_back(std::move(source));
}

std::vector<LicenceEntry> LicenceRegistry::collect() const
{
    std::vector<LicenceSource> sources;
    {
        std::lock_guard lock(_mutex);
        // The sources are copied so that they run without the lock: std::mutex is not recursive,
        // and a source that called addSource while it was held would block itself. A source added
        // during a collection appears in the next one. Two threads collecting at once may run the
        // same source at the same time.
        sources = _sources;
    }
    std::vector<LicenceEntry> out;
    // The sources run anew on each collection and return their entries by value, so the texts can
    // be moved out instead of copied.
    for (const auto& source : sources)
        for (auto& entry : source())
            out.push_back(std::move(entry));
    return out;
}

// The facts below were read from the packages this build links: libmpv's feature list and the
// Debian copyright files, `ffmpeg -buildconf` and the libraries' own *_license() answers. Debian
// builds both with their GPL parts, so the GPL applies, not the LGPL.
std::vector<LicenceEntry> nativeLicenceNotices()
{
    // The blank lines are what LicenceEntry::paragraphs() splits at: five of them make six
    // paragraphs here. The text must not end with one, or an empty paragraph would follow.
    const QString mpv = QStringLiteral(
        "mpv, a free media player, and its client library libmpv: https://mpv.io/\n\n"
        "Copyright (C) 2000-2022 the mpv, MPlayer and mplayer2 projects and their contributors.\n\n"
        "The libmpv used by this application is licensed under the GNU General Public License, version 2 or "
        "later. Most of mpv's own source code is also available under the GNU Lesser General Public License, "
        "version 2.1 or later, but the build used here includes mpv's GPL-only parts.\n\n"
        "This application uses libmpv 0.35 as packaged by Debian 12 (libmpv2), which is built with mpv's "
        "default GPL configuration; it is not the LGPL build that mpv offers when configured with "
        "\"-Dgpl=false\".\n\n"
        "libmpv is dynamically linked and present as a separate file (libmpv.so.2); you may replace it with "
        "a compatible build of your own.\n\n"
        "The full licence text is published at https://www.gnu.org/licenses/old-licenses/gpl-2.0.html and "
        "mpv's licensing notes at https://github.com/mpv-player/mpv/blob/master/Copyright");
    // The single line break before the list of build options keeps it in the same paragraph as the
    // sentence that introduces it.
    const QString ffmpeg = QStringLiteral(
        "FFmpeg, a complete solution to record, convert and stream audio and video: https://ffmpeg.org/\n\n"
        "Copyright (C) 2000-2026 the FFmpeg developers.\n\n"
        "The FFmpeg libraries used by this application are licensed under the GNU General Public License, "
        "version 2 or later; most of FFmpeg's source code is also available under the GNU Lesser General "
        "Public License, version 2.1 or later. This application uses FFmpeg 5.1 as packaged by Debian 12, "
        "whose build enables FFmpeg's GPL parts and GPL-licensed external libraries, among them:\n"
        "    --enable-gpl --enable-libx264 --enable-libx265 --enable-librubberband --enable-libvidstab "
        "--enable-frei0r\n\n"
        "Neither \"--enable-version3\" nor \"--enable-nonfree\" is set: version 2 or later of the GPL applies "
        "and no non-free component is included. This is FFmpeg's GPL build, which enables libx264; an LGPL "
        "build is not used.\n\n"
        "FFmpeg's libraries (avcodec, avformat, avfilter, avutil, swresample and swscale, with avdevice and "
        "postproc, which they load) are dynamically linked through libmpv as separate files, which you may "
        "replace with compatible builds of your own.\n\n"
        "Licensing details are published at https://ffmpeg.org/legal.html and the full licence text at "
        "https://www.gnu.org/licenses/old-licenses/gpl-2.0.html");
    return {
        LicenceEntry{{QStringLiteral("libmpv (mpv)")}, mpv},
        LicenceEntry{{QStringLiteral("FFmpeg")}, ffmpeg},
    };
}

void registerNativeLicenses()
{
    static std::atomic_bool registered{false};
    // exchange sets the flag and returns its old value in one step, so of several simultaneous
    // callers just one sees false and adds the source.
    if (registered.exchange(true))
        return;
    // The notices are built when collect() runs this function, not at registration.
    LicenceRegistry::instance().addSource([] { return nativeLicenceNotices(); });
}

} // namespace tavrin
