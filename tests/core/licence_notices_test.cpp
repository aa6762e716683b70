/*
 * Checks the licence notices for libmpv and FFmpeg: their single registration in the shared
 * registry, the wording of their paragraphs, and the version series they name. The registry
 * outlives a test, so the first test counts from what it already holds. The last test starts a
 * real mpv instance and asks it for versions, so its result depends on the libraries linked and
 * not on constants here.
 */
#include "core/licence_notices.h"

#include <gtest/gtest.h>

#include <clocale>
#include <mpv/client.h>

namespace tavrin {
namespace {

TEST(LicenceNotices, RegisteredOnceAsLibmpvThenFfmpeg)
{
    // Must be taken before the first registration in this process. A repeated call adds nothing,
    // so after an earlier one the list would grow by 0 and not by 2.
    const auto before = LicenceRegistry::instance().collect().size();
    registerNativeLicenses();
    registerNativeLicenses();
    const auto entries = LicenceRegistry::instance().collect();
    ASSERT_EQ(entries.size(), before + 2);
    EXPECT_EQ(entries[before].packages, QStringList{"libmpv (mpv)"});
    EXPECT_EQ(entries[before + 1].packages, QStringList{"FFmpeg"});
    // Collected afresh each time.
    EXPECT_EQ(LicenceRegistry::instance().collect(), entries);
}

TEST(LicenceNotices, SixParagraphsEachWithTheFactsOfThisBuild)
{
    const auto notices = nativeLicenceNotices();
    // The sizes are asserted because the checks below index into the lists. They also tie each
    // fact to its place, so moving a paragraph breaks them.
    ASSERT_EQ(notices.size(), 2u);
    const QStringList mpv = notices[0].paragraphs();
    const QStringList ff = notices[1].paragraphs();
    ASSERT_EQ(mpv.size(), 6);
    ASSERT_EQ(ff.size(), 6);
    for (const QStringList& p : {mpv, ff})
        for (const QString& paragraph : p)
            EXPECT_FALSE(paragraph.trimmed().isEmpty());

    EXPECT_TRUE(mpv[0].contains(QLatin1String("https://mpv.io")));
    EXPECT_TRUE(mpv[1].startsWith(QLatin1String("Copyright")));
    EXPECT_TRUE(mpv[2].contains(QLatin1String("GNU General Public License, version 2 or later")));
    EXPECT_TRUE(mpv[3].contains(QLatin1String("\"-Dgpl=false\"")));
    EXPECT_TRUE(mpv[4].contains(QLatin1String("dynamically linked")));
    EXPECT_TRUE(mpv[5].contains(QLatin1String("https://")));

    EXPECT_TRUE(ff[0].contains(QLatin1String("https://ffmpeg.org")));
    EXPECT_TRUE(ff[1].startsWith(QLatin1String("Copyright")));
    EXPECT_TRUE(ff[2].contains(QLatin1String("version 2 or later")));
    // The options stand on a line of their own, indented by four blanks.
    const QStringList lines = ff[2].split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[1].startsWith(QLatin1String("    --enable-gpl ")));
    EXPECT_TRUE(ff[3].contains(QLatin1String("--enable-version3")));
    for (const char* lib : {"avcodec", "avformat", "avfilter", "avutil", "swresample", "swscale"})
        EXPECT_TRUE(ff[4].contains(QLatin1String(lib))) << lib;
    EXPECT_TRUE(ff[5].contains(QLatin1String("https://ffmpeg.org/legal.html")));
}

// The notices name the library series this build links; a different libmpv or FFmpeg needs its
// notice checked again.
TEST(LicenceNotices, NameTheLinkedLibraries)
{
    // mpv_create() returns null unless LC_NUMERIC is "C", so this has to come first.
    std::setlocale(LC_NUMERIC, "C");
    mpv_handle* h = mpv_create();
    ASSERT_NE(h, nullptr);
    // Keeps a user's mpv configuration out of the test; it must be set before mpv_initialize(),
    // which would load it.
    mpv_set_option_string(h, "config", "no");
    ASSERT_GE(mpv_initialize(h), 0);
    char* mpvVersion = mpv_get_property_string(h, "mpv-version");
    char* ffmpegVersion = mpv_get_property_string(h, "ffmpeg-version");
    // A property that cannot be read comes back as null. QString takes a copy, so the C strings
    // can be freed right after.
    const QString mpv = QString::fromUtf8(mpvVersion ? mpvVersion : "");
    const QString ff = QString::fromUtf8(ffmpegVersion ? ffmpegVersion : "");
    mpv_free(mpvVersion);
    mpv_free(ffmpegVersion);
    mpv_terminate_destroy(h);

    const auto notices = nativeLicenceNotices();
    // From "mpv 0.35.1" the first section() takes what follows the blank, "0.35.1", and the second
    // keeps the first two parts, "0.35". A new patch release therefore leaves the notice valid.
    const QString series = mpv.section(QLatin1Char(' '), 1).section(QLatin1Char('.'), 0, 1); // "0.35"
    EXPECT_TRUE(notices[0].text.contains(QStringLiteral("libmpv %1").arg(series))) << mpv.toStdString();
    const QString ffSeries = ff.section(QLatin1Char('.'), 0, 1); // "5.1"
    EXPECT_TRUE(notices[1].text.contains(QStringLiteral("FFmpeg %1").arg(ffSeries))) << ff.toStdString();
}

} // namespace
} // namespace tavrin
