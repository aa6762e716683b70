/*
 * Checks the way of a picture from its address to the screen. The rules decide which addresses may
 * be fetched and what a tile shows in place of a picture or on top of it. ArtworkCache fetches
 * from a loopback server and keeps the bytes on disk under a size bound, and ArtworkImageProvider
 * decodes those bytes to the size a view asks for. The server counts its requests, which is how
 * the tests tell a picture served from disk from one fetched again. Loads finish on the event
 * loop, so the tests wait with await or spinUntil before they check anything.
 */
#include "ui/artwork_cache.h"
#include "ui/artwork_rules.h"
#include "ui/quick/artwork_image_provider.h"

#include "async_test.h"
#include "loopback_server.h"
#include "manual_clock.h"
#include "temp_dir.h"

#include <QBuffer>
#include <QColor>
#include <QImage>
#include <QQuickTextureFactory>
#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

using namespace tavrin;
using namespace tavrin::test;

TEST(ArtworkPlaceholder, InitialsOfTitles)
{
    // Two or more words give the first letter of the first two, so "the lord of the rings" is TL;
    // a single word gives its first two letters. Runs of blanks and tabs count as one gap, those
    // at the ends count for nothing, and letters are put in upper case.
    const struct {
        QString title;
        QString initials;
    } cases[] = {
        {QStringLiteral("Das Boot"), QStringLiteral("DB")},
        {QStringLiteral("  mad \t max  "), QStringLiteral("MM")},
        {QStringLiteral("Arrival"), QStringLiteral("AR")},
        {QStringLiteral("24"), QStringLiteral("24")},
        {QStringLiteral("x"), QStringLiteral("X")},
        {QString(), QString()},
        {QStringLiteral("   "), QString()},
        {QStringLiteral("the lord of the rings"), QStringLiteral("TL")},
        {QStringLiteral("élan vital"), QStringLiteral("ÉV")},
        // A letter outside the basic plane is taken whole, never half of it.
        {QString::fromUtf8("\xF0\x9D\x90\x80\xF0\x9D\x90\x81\xF0\x9D\x90\x82"), QString::fromUtf8("\xF0\x9D\x90\x80\xF0\x9D\x90\x81")},
        {QString::fromUtf8("\xF0\x9F\x8E\xAC Cinema"), QString::fromUtf8("\xF0\x9F\x8E\xAC") + QStringLiteral("C")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(artwork::initials(c.title), c.initials) << c.title.toStdString();
}

TEST(ArtworkPlaceholder, TintIsTheTitlesHashedHue)
{
    const QColor surface(0x33, 0x22, 0x11);
    EXPECT_EQ(artwork::tint(QString(), surface), surface) << "an empty title takes the surface container";

    // abc: 7 -> 314 -> 9832 -> 304891; 304891 mod 360 = 331.
    const struct {
        // The hash starts at 7 and takes h * 31 + c for each character: "a" gives 217 + 97 = 314.
        // A single space is a title too, unlike an empty one: it is hashed to 217 + 32 = 249.
        QString title;
        int hue;
    } cases[] = {
        {QStringLiteral("abc"), 331},
        {QStringLiteral("a"), (7 * 31 + 97) % 360},
        {QStringLiteral(" "), (7 * 31 + 32) % 360},
    };
    for (const auto& c : cases) {
        const QColor tint = artwork::tint(c.title, surface).toHsl();
        EXPECT_EQ(tint.hslHue(), c.hue) << c.title.toStdString();
        // The tolerance leaves room for rounding when the colour is converted to HSL and back.
        EXPECT_NEAR(tint.hslSaturationF(), 0.28, 0.01);
        EXPECT_NEAR(tint.lightnessF(), 0.24, 0.01);
        EXPECT_EQ(tint.alpha(), 255);
    }
    // Long titles keep only the low 24 bits, never overflowing into other hues.
    quint32 h = 7;
    // The expected hue is worked out here with the mask applied at every step. The largest value
    // before masking is 0xFFFFFF * 31 + 0xFFFF = 520,159,200, which fits in 32 bits. The mask
    // changes the remainder by 360, so leaving it out on one side would give another hue.
    const QString longTitle(500, QLatin1Char('z'));
    for (QChar c : longTitle)
        h = (h * 31 + c.unicode()) & 0xFFFFFF;
    EXPECT_EQ(artwork::tint(longTitle, surface).toHsl().hslHue(), int(h % 360));
    EXPECT_EQ(artwork::tint(QStringLiteral("Same"), surface), artwork::tint(QStringLiteral("Same"), surface));
}

TEST(ArtworkAddresses, OnlyHttpAndHttpsAreFetched)
{
    const struct {
        const char* url;
        bool fetchable;
    } cases[] = {
        {"http://example.com/a.png", true},
        {"https://example.com/a.png?x=1", true},
        {"HTTPS://EXAMPLE.COM/A.PNG", true},
        {"  https://example.com/padded.png ", true},
        {"", false},
        {"file:///etc/passwd", false},
        {"/etc/passwd", false},
        {"qrc:/tavrin/ui/Icon.qml", false},
        {"data:image/png;base64,iVBORw0KGgo=", false},
        {"ftp://example.com/a.png", false},
        {"javascript:alert(1)", false},
        {"http:///no-host.png", false},
        {"logo.png", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(artwork::fetchable(QString::fromUtf8(c.url)), c.fetchable) << c.url;
    QmlArtworkRules rules;
    EXPECT_EQ(rules.source(QStringLiteral("file:///etc/passwd")), QString());
    EXPECT_EQ(rules.source(QString()), QString());
    EXPECT_EQ(rules.source(QStringLiteral("http://h/a b.png")), QStringLiteral("image://artwork/http%3A%2F%2Fh%2Fa%20b.png"));
}

TEST(PosterTileRules, RatingChipAndResumeBar)
{
    const struct {
        // Rating and progress share one rule: a number above zero is shown; a missing value, zero,
        // a negative number or text is not. The fill is capped at a full bar, so 3.5 gives 1.0.
        QVariant value;
        bool shown;
        double fill;
    } cases[] = {
        {QVariant(), false, 0},
        {QVariant(0.0), false, 0},
        {QVariant(-1.0), false, 0},
        {QVariant(0.25), true, 0.25},
        {QVariant(1.0), true, 1.0},
        {QVariant(3.5), true, 1.0},
        {QVariant(QStringLiteral("not a number")), false, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(artwork::showsProgress(c.value), c.shown) << c.value.toString().toStdString();
        EXPECT_EQ(artwork::showsRating(c.value), c.shown);
        EXPECT_DOUBLE_EQ(artwork::progressFill(c.value), c.fill);
    }
    EXPECT_EQ(artwork::ratingText(7.5), QStringLiteral("7.5"));
    EXPECT_EQ(artwork::ratingText(7), QStringLiteral("7.0"));
    EXPECT_EQ(artwork::ratingText(8.24), QStringLiteral("8.2"));
    // Rounding to one decimal may carry into the whole number: 6.96 becomes 7.0, not 6.9.
    EXPECT_EQ(artwork::ratingText(6.96), QStringLiteral("7.0"));
}

// Gives each test a server and a clock that outlive the caches, which are locals of the tests.
// Time is moved on with advance, so the order of last uses follows from the test's steps and not
// from the speed of the machine.
class ArtworkCacheTest : public TempDirTest {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.listen());
        // The handler reads picture when a request arrives, not when the route is set up. That is
        // why picture can be filled afterwards, and why a test can put other bytes in its place.
        server.route(QStringLiteral("/poster.png"), [this](const LoopbackRequest& r) {
            return LoopbackReply::bytes(r, picture, false, "image/png");
        });
        server.route(QStringLiteral("/missing.png"), [](const LoopbackRequest&) {
            return LoopbackReply::text(404, "gone");
        });
        picture = QByteArray(2000, 'p');
    }
    QString url(const QString& path) const { return server.url(path).toString(); }
    // /p0.png … of 1,000 bytes each, each of its own letter.
    void routePictures(int count)
    {
        for (int i = 0; i < count; ++i) {
            // i is captured by value because the handler runs after the loop has ended.
            server.route(QStringLiteral("/p%1.png").arg(i), [i](const LoopbackRequest& r) {
                return LoopbackReply::bytes(r, QByteArray(1000, char('a' + i)), false, "image/png");
            });
        }
    }
    // p0 and p1 loaded a second apart, then p0 again.
    void useP0P1P0(ArtworkCache& cache)
    {
        // Counted from the start, p0 is used at 0, p1 at 1000 and p0 again at 2000, which leaves
        // p1 as the one used longest ago. A failing ASSERT only leaves this helper, so callers
        // wrap it in ASSERT_NO_FATAL_FAILURE to stop as well.
        for (int i : {0, 1}) {
            ASSERT_TRUE(await(cache.load(url(QStringLiteral("/p%1.png").arg(i)))).isOk());
            clock.advance(1000);
        }
        ASSERT_TRUE(await(cache.load(url(QStringLiteral("/p0.png")))).isOk());
        clock.advance(1000);
    }

    LoopbackServer server;
    ManualClock clock;
    QByteArray picture;
};

TEST_F(ArtworkCacheTest, LocalAndEmptyAddressesAreNeverReadOrFetched)
{
    // The file really exists, so an error below comes from refusing the address and not from a
    // missing file.
    writeFile(QStringLiteral("secret.txt"), "do not show");
    ArtworkCache cache(path(QStringLiteral("artwork")), clock);
    for (const QString& address : {QString(), QUrl::fromLocalFile(path(QStringLiteral("secret.txt"))).toString(),
                                   path(QStringLiteral("secret.txt")), QStringLiteral("qrc:/tavrin/ui/Icon.qml"),
                                   QStringLiteral("data:text/plain,hello")}) {
        const Result<QByteArray> result = await(cache.load(address));
        EXPECT_TRUE(result.isErr()) << address.toStdString();
    }
    // An error alone could also come from a failed request; the count shows that the server was
    // not asked.
    EXPECT_EQ(server.totalRequests(), 0);
    EXPECT_EQ(cache.indexedCount(), 0);
}

TEST_F(ArtworkCacheTest, FetchesOnceAndServesFromDiskAfterARestart)
{
    {
        // The inner scope closes the first cache before another one opens the same folder.
        ArtworkCache cache(path(QStringLiteral("artwork")), clock);
        // Two tiles asking at once share one request.
        auto first = launch(cache.load(url(QStringLiteral("/poster.png"))));
        // Started before the first load has been waited for, so both are under way together.
        auto second = launch(cache.load(url(QStringLiteral("/poster.png"))));
        ASSERT_TRUE(spinUntil([&] { return first->has_value() && second->has_value(); }));
        ASSERT_TRUE((*first)->isOk());
        EXPECT_EQ((*first)->value(), picture);
        EXPECT_EQ((*second)->value(), picture);
        EXPECT_EQ(server.requestCount(QStringLiteral("/poster.png")), 1);
        EXPECT_EQ(cache.indexedCount(), 1);
    }
    ArtworkCache reopened(path(QStringLiteral("artwork")), clock);
    const Result<QByteArray> again = await(reopened.load(url(QStringLiteral("/poster.png"))));
    ASSERT_TRUE(again.isOk());
    EXPECT_EQ(again.value(), picture);
    EXPECT_EQ(server.requestCount(QStringLiteral("/poster.png")), 1) << "the index in SQLite survives a restart";
}

TEST_F(ArtworkCacheTest, AFailedFetchIsNotStoredAndAMissingFileIsFetchedAgain)
{
    ArtworkCache cache(path(QStringLiteral("artwork")), clock);
    EXPECT_TRUE(await(cache.load(url(QStringLiteral("/missing.png")))).isErr());
    EXPECT_EQ(cache.indexedCount(), 0);

    ASSERT_TRUE(await(cache.load(url(QStringLiteral("/poster.png")))).isOk());
    // Someone cleared the folder but not the index.
    for (const QString& name : QDir(path(QStringLiteral("artwork"))).entryList({QStringLiteral("*")}, QDir::Files)) {
        // Files whose names begin with "index" stay, so the index still lists a picture whose file
        // is gone. The cache has to notice that on the next load and fetch again, hence two
        // requests.
        if (!name.startsWith(QStringLiteral("index")))
            QFile::remove(path(QStringLiteral("artwork/") + name));
    }
    const Result<QByteArray> again = await(cache.load(url(QStringLiteral("/poster.png"))));
    ASSERT_TRUE(again.isOk());
    EXPECT_EQ(again.value(), picture);
    EXPECT_EQ(server.requestCount(QStringLiteral("/poster.png")), 2);
}

TEST_F(ArtworkCacheTest, TheLeastRecentlyUsedPicturesGoFirstPastTheBound)
{
    routePictures(4);
    // The bound holds two pictures of 1,000 bytes. The third brings the total to 3,000, and
    // dropping one gets it back to 2,000.
    ArtworkCache cache(path(QStringLiteral("artwork")), clock, 2500);
    ASSERT_NO_FATAL_FAILURE(useP0P1P0(cache)); // p0 used again
    ASSERT_TRUE(await(cache.load(url(QStringLiteral("/p2.png")))).isOk());
    EXPECT_EQ(cache.indexedCount(), 2);
    EXPECT_LE(cache.storedBytes(), 2500);
    // p0 is checked before p1, because fetching p1 again goes past the bound once more and drops
    // another picture, which could be p0.
    ASSERT_TRUE(await(cache.load(url(QStringLiteral("/p0.png")))).isOk());
    EXPECT_EQ(server.requestCount(QStringLiteral("/p0.png")), 1) << "kept: used most recently";
    ASSERT_TRUE(await(cache.load(url(QStringLiteral("/p1.png")))).isOk());
    EXPECT_EQ(server.requestCount(QStringLiteral("/p1.png")), 2) << "evicted: used least recently";
}

// Last uses are committed in batches; one not yet committed when the cache closes is kept.
TEST_F(ArtworkCacheTest, ALastUseNotYetCommittedSurvivesClosing)
{
    routePictures(3);
    {
        ArtworkCache cache(path(QStringLiteral("artwork")), clock, 2500);
        ASSERT_NO_FATAL_FAILURE(useP0P1P0(cache)); // the second p0 from disk: p0 used last
    }
    ArtworkCache reopened(path(QStringLiteral("artwork")), clock, 2500);
    // Fetching p2 forces a choice between the two stored pictures. Had the second use of p0 been
    // lost, p0 would still carry time 0 against 1000 for p1, and would be dropped in its place.
    ASSERT_TRUE(await(reopened.load(url(QStringLiteral("/p2.png")))).isOk());
    EXPECT_EQ(reopened.indexedCount(), 2);
    ASSERT_TRUE(await(reopened.load(url(QStringLiteral("/p0.png")))).isOk());
    EXPECT_EQ(server.requestCount(QStringLiteral("/p0.png")), 1) << "kept: its last use was committed on closing";
    ASSERT_TRUE(await(reopened.load(url(QStringLiteral("/p1.png")))).isOk());
    EXPECT_EQ(server.requestCount(QStringLiteral("/p1.png")), 2) << "evicted: used least recently";
}

// A tile scrolled away stops waiting; the shared request is cut only once no tile waits for it,
// and a tile asking again afterwards gets a fresh request that completes.
TEST_F(ArtworkCacheTest, CancelledLoadsAbortTheRequestOnceNobodyWaits)
{
    server.route(QStringLiteral("/slow.png"), [this](const LoopbackRequest& r) {
        LoopbackReply reply = LoopbackReply::bytes(r, picture, false, "image/png");
        // A held reply stays unanswered until releaseHeld, which keeps the request open long
        // enough to be cancelled midway.
        reply.hold = true;
        return reply;
    });
    ArtworkCache cache(path(QStringLiteral("artwork")), clock);
    const QString slow = url(QStringLiteral("/slow.png"));
    auto firstTile = std::make_shared<ArtworkCancel>();
    auto secondTile = std::make_shared<ArtworkCancel>();
    auto first = launch(cache.load(slow, firstTile));
    auto second = launch(cache.load(slow, secondTile));
    // Two loads are waiting but one request is held: the second joined the first.
    ASSERT_TRUE(spinUntil([&] { return server.heldCount() == 1; }));

    firstTile->cancel();
    ASSERT_TRUE(spinUntil([&] { return first->has_value(); }));
    EXPECT_TRUE((*first)->isErr());
    // The condition never holds, so this just runs the event loop for 100 ms. A wrongly aborted
    // request would have time to show at the server.
    spinUntil([] { return false; }, 100);
    EXPECT_EQ(server.heldCount(), 1) << "the second tile still waits: the request goes on";
    EXPECT_FALSE(second->has_value());

    secondTile->cancel();
    ASSERT_TRUE(spinUntil([&] { return second->has_value(); }));
    EXPECT_TRUE((*second)->isErr());
    // The server learns of the abort a little later than the tile, so this has to wait, too.
    EXPECT_TRUE(spinUntil([&] { return server.heldCount() == 0; })) << "the request was aborted";
    EXPECT_EQ(cache.indexedCount(), 0);

    // A tile scrolled back: a new request, answered in full.
    auto third = launch(cache.load(slow, std::make_shared<ArtworkCancel>()));
    ASSERT_TRUE(spinUntil([&] { return server.heldCount() == 1; }));
    // The aborted request and the new one: the second must not join what was already cut.
    EXPECT_EQ(server.requestCount(QStringLiteral("/slow.png")), 2);
    server.releaseHeld();
    ASSERT_TRUE(spinUntil([&] { return third->has_value(); }));
    ASSERT_TRUE((*third)->isOk()) << (*third)->failure().message.toStdString();
    EXPECT_EQ((*third)->value(), picture);
    EXPECT_EQ(cache.indexedCount(), 1);

    // The only caller cancels and asks again at once (the picture asked for at its laid-out
    // size): it shares the request already sent rather than cutting it and sending another.
    const QString other = url(QStringLiteral("/slow2.png"));
    server.route(QStringLiteral("/slow2.png"), [this](const LoopbackRequest& r) {
        LoopbackReply reply = LoopbackReply::bytes(r, picture, false, "image/png");
        reply.hold = true;
        return reply;
    });
    auto provisional = std::make_shared<ArtworkCancel>();
    auto unsized = launch(cache.load(other, provisional));
    ASSERT_TRUE(spinUntil([&] { return server.heldCount() == 1; }));
    // The event loop does not turn between the cancel and the next load. The cache therefore
    // cannot abort at the moment the last caller leaves, but has to leave time for one that comes
    // straight back.
    provisional->cancel();
    auto sized = launch(cache.load(other, std::make_shared<ArtworkCancel>()));
    // The cancelled load still has to end, although the request it started goes on.
    ASSERT_TRUE(spinUntil([&] { return unsized->has_value(); }));
    spinUntil([] { return false; }, 100);
    EXPECT_EQ(server.heldCount(), 1) << "the request goes on for the caller that asked again";
    server.releaseHeld();
    ASSERT_TRUE(spinUntil([&] { return sized->has_value(); }));
    ASSERT_TRUE((*sized)->isOk()) << (*sized)->failure().message.toStdString();
    EXPECT_EQ(server.requestCount(QStringLiteral("/slow2.png")), 1);
}

namespace {

// A 600x900 JPEG poster, red on a blue frame.
QByteArray posterJpeg()
{
    QImage image(600, 900, QImage::Format_RGB32);
    image.fill(Qt::blue);
    // Leaves a blue border of 30 pixels, so the centre that the test samples lies well inside the
    // red.
    for (int y = 30; y < 870; ++y)
        for (int x = 30; x < 570; ++x)
            image.setPixel(x, y, qRgb(220, 0, 0));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 90);
    return bytes;
}

} // namespace

// The provider hands back pictures decoded for the size the view asks for: cut to it exactly and
// rounded when asked (the corner left transparent, the middle as drawn), shrunk within it
// otherwise, never enlarged; the decoded pictures it keeps stay within its bound, and what is no
// picture is an error.
TEST_F(ArtworkCacheTest, TheProviderGivesPicturesOfTheRequestedSizeWithinItsBound)
{
    picture = posterJpeg();
    // The reply claims to be a PNG, so only decoding its bytes can show that it is no picture.
    server.route(QStringLiteral("/text.png"), [](const LoopbackRequest& r) {
        return LoopbackReply::bytes(r, QByteArray("no picture here"), false, "image/png");
    });
    ArtworkCache cache(path(QStringLiteral("artwork")), clock);
    // Four bytes a pixel give 460,800 bytes. The full 600x900 poster needs 2,160,000, more than
    // the whole bound, yet it must still be handed back when asked for.
    const qint64 bound = 3 * 160 * 240 * 4; // room for three tiles
    ArtworkImageProvider provider(&cache, bound);
    const QmlArtworkRules rules;
    const QString poster = url(QStringLiteral("/poster.png"));
    const auto request = [&](const QString& source, QSize size, QString* error = nullptr) {
        // The provider is called directly, so the prefix that Qt Quick would take off is removed
        // here.
        const QString id = source.mid(QStringLiteral("image://artwork/").size());
        std::unique_ptr<QQuickImageResponse> response(provider.requestImageResponse(id, size));
        bool done = false;
        QObject context;
        // Connected after the request was made, so finished has to come later, through the event
        // loop; sent at once it would be missed and the wait would run out.
        QObject::connect(response.get(), &QQuickImageResponse::finished, &context, [&] { done = true; });
        EXPECT_TRUE(spinUntil([&] { return done; }, 30000)) << "the answer for " << id.toStdString();
        if (error)
            *error = response->errorString();
        // The caller owns the factory it gets. A failed response may have none, which comes back
        // as a null image.
        std::unique_ptr<QQuickTextureFactory> texture(response->textureFactory());
        return texture ? texture->image() : QImage();
    };

    const struct {
        QString source;
        // When cutting, 300x200 scales the poster to 300x450 and trims the height. When
        // containing, 100x300 is limited by its width: 600 / 6 = 100, so the height becomes 900 /
        // 6 = 150. An unset size asks for the picture as it is.
        QSize asked, given;
    } cases[] = {
        {rules.roundedSource(poster, 12, true), {160, 240}, {160, 240}},
        {rules.roundedSource(poster, 12, true), {300, 200}, {300, 200}},   // other proportions: cut
        {rules.roundedSource(poster, 12, true), {1200, 1800}, {600, 900}}, // larger: not enlarged
        {rules.roundedSource(poster, 12, false), {100, 300}, {100, 150}},  // contained
        {rules.source(poster), {120, 180}, {120, 180}},
        {rules.source(poster), {}, {600, 900}},
    };
    for (const auto& c : cases) {
        const QImage image = request(c.source, c.asked);
        EXPECT_EQ(image.size(), c.given) << c.source.toStdString() << " at " << c.asked.width() << "x" << c.asked.height();
        const QColor middle = image.pixelColor(image.width() / 2, image.height() / 2);
        // The poster's red is 220; the lower limit allows for losses from JPEG and scaling.
        EXPECT_GT(middle.red(), 180) << c.source.toStdString();
        EXPECT_EQ(middle.alpha(), 255);
        if (c.source.contains(QLatin1String("/round/")))
            EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0) << "a rounded corner";
        else
            EXPECT_EQ(image.pixelColor(0, 0).alpha(), 255);
        EXPECT_LE(provider.decodedBytes(), bound);
    }
    // The four smaller sizes need 153,600 + 240,000 + 60,000 + 86,400 = 540,000 bytes together,
    // more than the bound, so they cannot all be kept.
    EXPECT_LE(provider.decodedCount(), 3);
    EXPECT_GE(provider.decodedCount(), 1);
    EXPECT_EQ(server.requestCount(QStringLiteral("/poster.png")), 1) << "fetched once, decoded for each size";

    // Asked again: the same picture from memory.
    const QImage again = request(rules.source(poster), {120, 180});
    EXPECT_EQ(again.size(), QSize(120, 180));

    QString error;
    // The fetch itself succeeds here; the error has to come from decoding and reach the view as
    // the response's text.
    const QImage none = request(rules.source(url(QStringLiteral("/text.png"))), {100, 100}, &error);
    EXPECT_TRUE(none.isNull());
    EXPECT_EQ(error, QStringLiteral("not a picture"));
}
