/*
 * Checks how catalogue records turn into typed models and back. JSON text goes through js into a
 * type's fromJson, and what toJson writes must read back as an equal model. The small readers for
 * addresses, durations and ratings come first, because the record tests rely on the same rules.
 * For movies, two direct text routes are held to the JSON route: movieFromCompactText must agree
 * with fromJson or decline, and appendJsonText must produce the very text of the serialised
 * object. The detail tests then cover records that nest other records, with values laid over each
 * other or grouped by season.
 */
#include "data/models/catalog_models.h"
#include "data/models/compact_record.h"
#include "data/models/model_json.h"

#include <gtest/gtest.h>

namespace tavrin {
namespace {

boost::json::value js(std::string_view text)
{
    // A text that does not parse is recorded as a failure and replaced by a null value, so the
    // empty result is not dereferenced and the calling test can go on.
    auto v = parseJson(text);
    EXPECT_TRUE(v) << text;
    return v ? *v : boost::json::value();
}

// A film with every member set.
Movie fullMovie()
{
    // The name holds non-ASCII text and the picture address an encoded blank, so a route that
    // damages either shows up when this film is written and read.
    Movie m;
    m.streamId = QStringLiteral("12345");
    m.name = QStringLiteral("Kraków — 東京 (2019)");
    m.categoryId = QStringLiteral("41");
    m.streamIcon = QStringLiteral("https://image.tmdb.org/t/p/w600/a%20b.jpg");
    m.rating = 8.7;
    m.containerExtension = QStringLiteral("mkv");
    m.added = LocalDateTime::fromEpochMs(1677554076000);
    return m;
}

TEST(ModelReaders, CleanUrl)
{
    struct Case { std::optional<QString> in; std::optional<QString> out; };
    for (const Case& c : {
             // Only the blanks around the address are removed; the rest comes back as written, so
             // a scheme in capitals stays in capitals.
             Case{QStringLiteral(" http://logo.example/a.png "), QStringLiteral("http://logo.example/a.png")},
             Case{QStringLiteral("HTTPS://logo.example/a.png"), QStringLiteral("HTTPS://logo.example/a.png")},
             Case{QStringLiteral("NULL"), std::nullopt},
             Case{QStringLiteral("n/a"), std::nullopt},
             Case{QStringLiteral("N/A"), std::nullopt},
             Case{QStringLiteral("   "), std::nullopt},
             Case{QStringLiteral("ftp://logo.example/a.png"), std::nullopt},
             Case{QStringLiteral("file:///etc/passwd"), std::nullopt},
             Case{QStringLiteral("javascript:alert(1)"), std::nullopt},
             Case{QStringLiteral("http://"), std::nullopt},
             Case{QStringLiteral("/relative/logo.png"), std::nullopt},
             Case{QStringLiteral("http://exa mple.com/x"), std::nullopt},
             Case{std::nullopt, std::nullopt},
             // Blanks and bars left unescaped by panels: kept, encoded.
             Case{QStringLiteral("http://h/logos/Sky Sports.png"), QStringLiteral("http://h/logos/Sky%20Sports.png")},
             Case{QStringLiteral("http://h/logos/a|b.png"), QStringLiteral("http://h/logos/a%7Cb.png")},
             Case{QStringLiteral("https://h:8080/x y.png?s=a b"), QStringLiteral("https://h:8080/x%20y.png?s=a%20b")},
             Case{QStringLiteral("Sky Sports.png"), std::nullopt},
             Case{QStringLiteral("logos|Sky.png"), std::nullopt},
             Case{QStringLiteral("//h/logos/Sky Sports.png"), std::nullopt},
             Case{QStringLiteral("http:// /Sky Sports.png"), std::nullopt},
             Case{QStringLiteral("ftp://h/Sky Sports.png"), std::nullopt},
         }) {
        // A missing input has no text to show, so a marker stands in for it in the failure
        // message.
        SCOPED_TRACE(c.in.value_or(QStringLiteral("<none>")).toStdString());
        EXPECT_EQ(cleanUrl(c.in), c.out);
    }
}

// The quick check keeps an address only where the full parse keeps it unchanged.
TEST(ModelReaders, PlainWebAddressesAreExactlyWhatTheFullCheckKeeps)
{
    // This is the reference: a strict parse that must yield an absolute http or https address with
    // a host. The scheme is lowered only for the comparison.
    auto fullCheck = [](const QString& t) {
        const QUrl url(t, QUrl::StrictMode);
        const QString scheme = url.scheme().toLower();
        return url.isValid() && !url.isRelative() && (scheme == u"http" || scheme == u"https") && !url.host().isEmpty();
    };
    struct Case { const char16_t* text; bool plain; };
    for (const Case& c : {
             // False does not mean a bad address. IP addresses, user names, fragments and xn--
             // hosts are left to the full parse. The port is checked up to its limit: 65535 is
             // plain, 65536 is not.
             Case{u"http://logo.example/a.png", true},
             Case{u"HtTpS://Logo.Example:8080/a/b.png?x=1&y=%2F", true},
             Case{u"http://a-b.c-d.example", true},
             Case{u"http://example.com?x", true},
             Case{u"http://example.com:65535/", true},
             Case{u"http://e.com/!$&'()*+,;=:@-._~", true},
             Case{u"http://example.com:65536/", false},
             Case{u"http://example.com:/", false},
             Case{u"http://192.168.1.1/x", false},
             Case{u"http://[::1]/x", false},
             Case{u"http://user:pw@example.com/x", false},
             Case{u"http://example.com/x#frag", false},
             Case{u"http://-a.example/x", false},
             Case{u"http://a-.example/x", false},
             Case{u"http://xn--bcher-kva.example/x", false},
             Case{u"http://a..b/x", false},
             Case{u"http://example.com/%zz", false},
             Case{u"http://example.com/%4", false},
             Case{u"http://example.com/a b", false},
             Case{u"http://example.com/caf\u00e9", false},
             Case{u"http://exa_mple.com/", false},
             Case{u"http://example.123/", false},
             Case{u"http:/example.com/", false},
             Case{u"ftp://example.com/", false},
             Case{u"", false},
         }) {
        const QString text = QString::fromUtf16(c.text);
        SCOPED_TRACE(text.toStdString());
        EXPECT_EQ(isPlainWebAddress(text), c.plain);
        // The promise goes one way only: a plain address must pass the full check and come out of
        // cleanUrl unchanged. For the other rows nothing is claimed about the full check.
        if (c.plain) {
            EXPECT_TRUE(fullCheck(text));
            EXPECT_EQ(cleanUrl(text), text);
        }
    }
}

// Parts are read from the right as seconds, minutes and hours: 01:32:10 is 3600 + 1920 + 10 =
// 5530. Minutes may pass 59, so 95:00 is 5700, and blanks around a part are ignored. A fourth
// part, an empty part, a fraction or a number too large for 64 bits gives nothing.
TEST(ModelReaders, HoursMinutesSeconds)
{
    struct Case { const char* in; std::optional<qint64> out; };
    for (const Case& c : {
             Case{"01:32:10", 5530}, Case{"95:00", 5700}, Case{"42", 42}, Case{" 1 : 02 : 03 ", 3723},
             Case{"1:2:3:4", std::nullopt}, Case{"1:xx", std::nullopt}, Case{"", std::nullopt},
             Case{"1.5:00", std::nullopt}, Case{"::", std::nullopt},
             Case{"99999999999999999999:00", std::nullopt},
         }) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(hmsToSeconds(QString::fromLatin1(c.in)), c.out);
    }
}

// A rating of zero or an empty one falls back to the five-based rating, which is doubled: 0 with
// 4.5 gives 9.0. Values above 10 are cut to 10, so a five-based 9 becomes 18 and then 10. With
// nothing usable the rating is absent, not 0.
TEST(ModelReaders, RatingFallsBackToFiveBasedAndIsClamped)
{
    struct Case { const char* json; std::optional<double> rating; };
    for (const Case& c : {
             Case{R"({"rating":0,"rating_5based":4.5})", 9.0},
             Case{R"({"rating":"7.5"})", 7.5},
             Case{R"({"rating":12})", 10.0},
             Case{R"({"rating":-1})", std::nullopt},
             Case{R"({"rating":"","rating_5based":"4"})", 8.0},
             Case{R"({"rating_5based":9})", 10.0},
             Case{R"({"rating":"NaN"})", std::nullopt},
             Case{R"({})", std::nullopt},
         }) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(ratingOf(Json(js(c.json))), c.rating);
    }
}

TEST(Category, ReadsAndWritesTheRecord)
{
    // The identifiers arrive as numbers and are kept as text, so a parent of 0 becomes "0" and is
    // not taken for a missing one. The kind comes from the caller, and reading back needs the same
    // argument.
    const auto c = Category::fromJson(js(R"({"category_id":5,"category_name":" News ","parent_id":0})"), MediaKind::live);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->categoryId, "5");
    EXPECT_EQ(c->categoryName, "News");
    EXPECT_EQ(c->parentId, "0");
    EXPECT_EQ(c->kind, MediaKind::live);
    EXPECT_EQ(Category::fromJson(c->toJson(), MediaKind::live), c);
    // Both the identifier and the name are required; without either there is no category.
    EXPECT_FALSE(Category::fromJson(js(R"({"category_id":"1"})"), MediaKind::movie));
    EXPECT_FALSE(Category::fromJson(js(R"({"category_name":"x"})"), MediaKind::movie));
    const auto noParent = Category::fromJson(js(R"({"category_id":"1","category_name":"x"})"), MediaKind::series);
    ASSERT_TRUE(noParent);
    // A missing parent is written as an explicit null, so the member is present in each of these
    // records.
    EXPECT_TRUE(noParent->toJson().at("parent_id").is_null());
}

// Different spellings of one number must give one identity, or the same channel would look like
// several: 12, "0012", " 012 " and 12.0 all become "12". Other text, such as abc-1, is kept. An
// array, a missing identifier or a blank name makes the record unusable.
TEST(Channel, IdentityIsReadAsAnInteger)
{
    struct Case { const char* json; std::optional<QString> id; };
    for (const Case& c : {
             Case{R"({"stream_id":12,"name":"News"})", QStringLiteral("12")},
             Case{R"({"stream_id":"0012","name":"News"})", QStringLiteral("12")},
             Case{R"({"stream_id":" 012 ","name":"News"})", QStringLiteral("12")},
             Case{R"({"stream_id":12.0,"name":"News"})", QStringLiteral("12")},
             Case{R"({"stream_id":"abc-1","name":"News"})", QStringLiteral("abc-1")},
             Case{R"({"stream_id":12})", std::nullopt},
             Case{R"({"name":"News"})", std::nullopt},
             Case{R"({"stream_id":[1],"name":"News"})", std::nullopt},
             Case{R"({"stream_id":12,"name":"  "})", std::nullopt},
         }) {
        SCOPED_TRACE(c.json);
        const auto ch = Channel::fromJson(js(c.json));
        EXPECT_EQ(ch.has_value(), c.id.has_value());
        // The expectation above does not stop the test, so both values are checked before they are
        // dereferenced.
        if (ch && c.id) {
            EXPECT_EQ(ch->streamId, *c.id);
        }
    }
}

TEST(Channel, ReadsThePanelRecord)
{
    // The numbers come as text and the picture as a placeholder, which must give a number and no
    // picture.
    const auto c = Channel::fromJson(js(R"({"num":"3","name":"Sport HD","stream_id":"77","stream_icon":"NULL",
        "epg_channel_id":"sport.hu","added":"1700000000","category_id":4,"tv_archive":0,"tv_archive_duration":"3",
        "custom_sid":"", "direct_source":""})"));
    ASSERT_TRUE(c);
    EXPECT_EQ(c->num, 3);
    EXPECT_FALSE(c->streamIcon);
    EXPECT_EQ(c->epgChannelId, "sport.hu");
    EXPECT_EQ(c->categoryId, "4");
    EXPECT_TRUE(c->tvArchive); // the archive depth says so
    EXPECT_EQ(c->tvArchiveDuration, 3);
    // The record gives seconds, so the value is multiplied by 1000 to reach milliseconds.
    EXPECT_EQ(c->added, LocalDateTime::fromEpochMs(1'700'000'000'000LL));
    EXPECT_FALSE(c->url);

    // A picture must be a web address: rtmp is refused here, although a stream address may use it.
    // A number is not taken as an address either.
    for (const char* icon : {R"("n/a")", R"("ftp://x.example/a.png")", R"("rtmp://x.example/a")", R"(17)"}) {
        const auto ch = Channel::fromJson(js(std::string(R"({"stream_id":1,"name":"x","stream_icon":)") + icon + "}"));
        ASSERT_TRUE(ch);
        EXPECT_FALSE(ch->streamIcon) << icon;
    }
    const auto plain = Channel::fromJson(js(R"({"stream_id":1,"name":"x"})"));
    // Missing members give 0 and false, not a rejected record.
    EXPECT_EQ(plain->num, 0);
    EXPECT_FALSE(plain->tvArchive);
    EXPECT_EQ(plain->tvArchiveDuration, 0);
}

TEST(Channel, CacheFormRoundTrips)
{
    Channel c;
    c.streamId = QStringLiteral("m3u-5");
    c.name = QStringLiteral("Local One");
    c.num = 5;
    c.categoryId = QStringLiteral("Local");
    c.streamIcon = QStringLiteral("https://logo.example/1.png");
    c.epgChannelId = QStringLiteral("one.local");
    c.tvArchive = true;
    c.tvArchiveDuration = 7;
    c.added = LocalDateTime::fromEpochMs(1'650'000'000'123LL);
    c.url = QStringLiteral("http://stream.example/live/u/p/5.ts");
    const auto o = c.toJson();
    std::vector<std::string> keys;
    for (const auto& kv : o)
        keys.emplace_back(kv.key());
    // The order is checked as well as the set of names: the JSON object keeps its members in the
    // order in which toJson adds them.
    EXPECT_EQ(keys, (std::vector<std::string>{"stream_id", "name", "num", "category_id", "stream_icon",
                                              "epg_channel_id", "tv_archive", "tv_archive_duration", "added", "url"}));
    // The time is written in milliseconds, while a panel record holds seconds. One reader takes
    // both: 1700000000 is scaled up, and 1650000000123 is kept as it is.
    EXPECT_EQ(o.at("added"), 1'650'000'000'123LL);
    EXPECT_EQ(Channel::fromJson(js(serializeJson(o))), c);

    // An address with an encoded blank (in the path and in a password) stays one that reads back.
    c.url = QStringLiteral("http://stream.example/my%20live/5.ts?password=a%20b");
    const auto encoded = c.toJson();
    // The percent signs must not be encoded again; %20 turned into %2520 would point to a
    // different address and change the password.
    EXPECT_EQ(encoded.at("url"), "http://stream.example/my%20live/5.ts?password=a%20b");
    EXPECT_EQ(Channel::fromJson(js(serializeJson(encoded))), c);

    Channel bare;
    bare.streamId = QStringLiteral("9");
    bare.name = QStringLiteral("Bare");
    // Unset members are written as null and must read back as unset, not as zero or empty text.
    EXPECT_TRUE(bare.toJson().at("added").is_null());
    EXPECT_TRUE(bare.toJson().at("url").is_null());
    EXPECT_EQ(Channel::fromJson(bare.toJson()), bare);
}

// The stored list of a playlist keeps every network address the player can open, as the
// playlist wrote it, and never a local one.
TEST(Channel, StoredFormKeepsEveryStreamAddress)
{
    const std::pair<const char*, std::optional<const char*>> cases[] = {
        {"http://h/live/u/p/1.ts", "http://h/live/u/p/1.ts"},
        {" HTTPS://H.example/a.m3u8?t=1 ", "HTTPS://H.example/a.m3u8?t=1"},
        {"rtmp://h/app/a", "rtmp://h/app/a"},
        {"rtmpt://h:80/app/a", "rtmpt://h:80/app/a"},
        {"rtmpe://h/app/a", "rtmpe://h/app/a"},
        {"rtsp://u:p@h:554/a", "rtsp://u:p@h:554/a"},
        {"srt://h:9000?mode=caller", "srt://h:9000?mode=caller"},
        {"mms://h/a", "mms://h/a"},
        {"mmsh://h/a", "mmsh://h/a"},
        {"udp://@239.0.0.1:1234", "udp://@239.0.0.1:1234"},
        {"rtp://@:1234", "rtp://@:1234"},
        {"file:///etc/passwd", std::nullopt},
        {"data:video/mp2t;base64,AAAA", std::nullopt},
        {"fd://3", std::nullopt},
        {"lavf://file:///etc/passwd", std::nullopt},
        {"udp://", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [address, kept] : cases) {
        SCOPED_TRACE(address);
        Channel c;
        c.streamId = QStringLiteral("7");
        c.name = QStringLiteral("Seven");
        // For the last row this sets the member to an empty text, which must come back as no
        // address at all.
        c.url = QString::fromUtf8(address);
        const auto back = Channel::fromJson(js(serializeJson(c.toJson())));
        ASSERT_TRUE(back);
        // Only the full round trip is tested, so it does not matter to this check whether the
        // writer or the reader drops an address.
        EXPECT_EQ(back->url, kept ? std::optional<QString>(QString::fromUtf8(*kept)) : std::nullopt);
    }
}

TEST(Movie, ReadsListRecordsInTheirVariants)
{
    // This record uses vod_id, title and cover in place of the usual names. The null stream_icon
    // counts as absent, so cover is used, and the rating of 0 falls back to 3.5 × 2 = 7. The j in
    // the raw string's delimiter is needed because the title ends in a bracket followed by a
    // quote, which would otherwise close the literal.
    const auto m = Movie::fromJson(js(R"j({"vod_id":"31","title":"Film (2019)","cover":"https://img.example/p.jpg",
        "stream_icon":null,"rating":"0","rating_5based":"3.5","container_extension":"mkv","added":1600000000})j"));
    ASSERT_TRUE(m);
    EXPECT_EQ(m->streamId, "31");
    EXPECT_EQ(m->name, "Film (2019)");
    EXPECT_EQ(m->streamIcon, "https://img.example/p.jpg");
    EXPECT_EQ(m->rating, 7.0);
    EXPECT_EQ(m->containerExtension, "mkv");
    EXPECT_EQ(Movie::fromJson(m->toJson()), m);

    // The first present picture decides, even when it is no address.
    const auto bad = Movie::fromJson(js(R"({"stream_id":1,"name":"x","stream_icon":"n/a","cover":"http://img.example/c.jpg"})"));
    // Here n/a is present text, so it is chosen and then rejected as an address; the valid cover
    // is not tried.
    EXPECT_FALSE(bad->streamIcon);
    EXPECT_FALSE(Movie::fromJson(js(R"({"stream_id":1})")));
    EXPECT_FALSE(Movie::fromJson(js(R"({"name":"x"})")));
    EXPECT_EQ(Movie::fromJson(js(R"({"stream_id":"x9","name":"x"})"))->streamId, "x9");
}

TEST(Movie, StoredTextIsReadAsTheDecodedRecord)
{
    // Records as toJson writes them: all read from the text, each as fromJson reads it decoded.
    const Movie full = fullMovie();
    std::vector<Movie> written{full, Movie{QStringLiteral("0"), QStringLiteral("Bare")}};
    // These ratings are written in different number forms, with and without exponents, and each
    // must come back as the same double.
    for (double rating : {10.0, 0.1, 7.25, 1e-7, 9.999999})
        written.push_back(Movie{QStringLiteral("7"), QStringLiteral("Rated"), {}, {}, rating});
    Movie odd = full;
    // Blanks around a name, a blank category and a picture that is no address are stored as they
    // are, so the text route must clean them just as fromJson does.
    odd.name = QStringLiteral("  Blanks around  ");
    odd.categoryId = QStringLiteral(" ");
    odd.streamIcon = QStringLiteral("no address");
    written.push_back(odd);
    odd.name = QString();
    written.push_back(odd); // unusable
    for (const Movie& m : written) {
        const std::string text = serializeJson(m.toJson());
        // The result has two levels: the outer one says whether this text form was read at all,
        // the inner one whether the record makes a usable film. A record with an empty name is
        // therefore read, and holds nothing.
        const auto read = movieFromCompactText(text);
        ASSERT_TRUE(read) << text;
        EXPECT_EQ(*read, Movie::fromJson(js(text))) << text;
    }

    // Other forms are left to the decoder (nothing), or read as it reads them.
    const std::string tail = R"(,"category_id":null,"stream_icon":null,"rating":null,"container_extension":null,"added":null})";
    struct Case {
        std::string text;
        // False means that the text is left to the decoder, not that the record is bad: the
        // identifier "007" is declined here because the decoder has to normalise it.
        bool fromText;
    };
    // The text is read only in the exact layout toJson produces: six more members after the
    // identifier in fixed order, no blanks between them and no escapes. Numbers have some freedom:
    // 7, -0, 3.5e-1 and 25E-1 are read, but a rating with 16 digits, or one too large for a
    // double, is left to the decoder. An empty name is accepted as text and then gives no film.
    const Case cases[] = {
        {R"({"stream_id":"007","name":"x")" + tail, false},
        {R"({"stream_id":"x9","name":"x")" + tail, false},
        {R"({"stream_id":"-5","name":"x")" + tail, false},
        {R"({"stream_id":"1234567890123456789","name":"x")" + tail, false},
        {R"({"stream_id":5,"name":"x")" + tail, false},
        {R"({"stream_id":"5","name":"Say "hi"")" + tail, false},
        {R"({"stream_id":"5","name":"caf\u00e9")" + tail, false},
        {R"({"stream_id":"5", "name":"x")" + tail, false},
        {R"({"stream_id":"5","title":"x")" + tail, false},
        {R"({"stream_id":"5","name":"x","extra":1)" + tail, false},
        {R"({"stream_id":"5","name":"x","category_id":null})", false},
        {R"({"stream_id":"5","name":"x","category_id":7,"stream_icon":null,"rating":null,"container_extension":null,"added":null})",
         false},
        {R"({"stream_id":"5","name":"x","category_id":null,"stream_icon":null,"rating":8.699999999999999E0,"container_extension":null,"added":null})",
         false},
        {R"({"stream_id":"5","name":"x","category_id":null,"stream_icon":null,"rating":1E400,"container_extension":null,"added":null})",
         false},
        {R"({"stream_id":"5","name":"x","category_id":null,"stream_icon":null,"rating":null,"container_extension":null,"added":"1600000000"})",
         false},
        {R"({"stream_id":"5","name":"x","category_id":null,"stream_icon":null,"rating":7,"container_extension":null,"added":1600000000})",
         true},
        {R"({"stream_id":"5","name":"x","category_id":null,"stream_icon":null,"rating":-0,"container_extension":null,"added":-1})", true},
        {R"({"stream_id":"5","name":"x","category_id":null,"stream_icon":null,"rating":3.5e-1,"container_extension":null,"added":1.6E12})",
         true},
        {R"({"stream_id":"5","name":"x","category_id":null,"stream_icon":null,"rating":25E-1,"container_extension":null,"added":0})", true},
        {R"({"stream_id":"5","name":"","category_id":"","stream_icon":"","rating":null,"container_extension":"","added":null})", true},
        {R"({"stream_id":"5","name":"x")" + tail + " ", false},
    };
    for (const Case& c : cases) {
        const auto read = movieFromCompactText(c.text);
        EXPECT_EQ(bool(read), c.fromText) << c.text;
        // The decoder is asked only when the text was read. Some declined rows are not valid JSON,
        // such as the name with bare quotes inside, and js would report those as failures.
        if (read)
            EXPECT_EQ(*read, Movie::fromJson(js(c.text))) << c.text;
    }
    // Malformed UTF-8 and text that is no JSON at all are never read from the text.
    EXPECT_FALSE(movieFromCompactText(std::string(R"({"stream_id":"5","name":"x)") + "\xFF\"" + tail));
    // One closing brace too many, then a text cut off inside a string, then two numbers JSON does
    // not allow: 1. without a digit after the point, and 01 with a leading zero.
    EXPECT_FALSE(movieFromCompactText(R"({"stream_id":"5","name":"x")" + tail + "}"));
    EXPECT_FALSE(movieFromCompactText(R"({"stream_id":"5","name":"x)"));
    EXPECT_FALSE(movieFromCompactText(R"({"stream_id":"5","name":"x","category_id":null,"stream_icon":null,"rating":1.,"container_extension":null,"added":null})"));
    EXPECT_FALSE(movieFromCompactText(R"({"stream_id":"5","name":"x","category_id":null,"stream_icon":null,"rating":01,"container_extension":null,"added":null})"));
}

TEST(Movie, SharedTextsReadAsTheirOwn)
{
    // Categories and container kinds recur and are shared between items: every record still reads
    // its own value, whatever was read before it (more values than the shared table has places).
    const char* const forms[] = {"%1", " %1", "%1 ", "\u00a0%1", "%1\u00a0", "c%1x", "", " "};
    // The second round repeats the texts of the first, so it meets whatever the first round left
    // in the shared table.
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < 2000; ++i) {
            // The eight forms and 700 numbers give texts that differ only in ordinary or no-break
            // blanks around the same number, which a lookup must not mix up. The last two forms
            // hold no number and stay empty or blank.
            const QString form = QString::fromUtf8(forms[i % 8]).replace(QStringLiteral("%1"), QString::number(i % 700));
            // The container takes the first three characters of the category form, so the two
            // values are related but often differ: i = 125 gives the category c125x and the
            // container c12.
            const std::string text = R"({"stream_id":"5","name":"x","category_id":")" + form.toStdString()
                + R"(","stream_icon":null,"rating":null,"container_extension":")" + form.left(3).toStdString()
                + R"(","added":null})";
            const auto read = movieFromCompactText(text);
            // Both levels must be filled: the text was read, and it gave a film.
            ASSERT_TRUE(read && *read) << text;
            EXPECT_EQ(*read, Movie::fromJson(js(text))) << text;
        }
    }
}

TEST(Movie, JsonTextIsTheSerialisedObject)
{
    // Every control character, the escaped pair, non-ASCII text, a lone surrogate and a NUL.
    QString awkward;
    // The run starts at NUL, so text handled as a zero-terminated string would be cut off before
    // its first character.
    for (char16_t c = 0; c < 0x20; ++c)
        awkward += QChar(c);
    // The quote and backslash must be escaped, while the slash and 0x7F are characters JSON allows
    // as they are. A lone surrogate has no UTF-8 form; both routes must put the same thing in its
    // place.
    awkward += QStringLiteral("\"/\\\x7f é 東京 ") + QChar(0xD800) + QStringLiteral(" end");
    const Movie full = fullMovie();
    std::vector<Movie> movies{full, Movie{}, Movie{QStringLiteral("0"), awkward}};
    Movie odd = full;
    odd.streamId = awkward;
    odd.categoryId = QString();
    odd.streamIcon = awkward;
    // This lies 1.5 milliseconds before the epoch, where cutting off the fraction gives -1 and
    // rounding down gives -2, so the two routes must agree on the direction.
    odd.added = LocalDateTime::fromEpochUs(-1500);
    movies.push_back(odd);
    // The list includes negative zero, the smallest positive double and a very large value, where
    // two ways of formatting numbers are most likely to differ.
    for (double rating : {0.0, -0.0, 10.0, 0.1, 7.25, 1e-7, 9.999999, 123456789.125, 1e300, 5e-324})
        movies.push_back(Movie{QStringLiteral("7"), QStringLiteral("Rated"), {}, {}, rating});
    for (const Movie& m : movies) {
        // The text already holds a bracket, which shows that the method appends and does not
        // replace what the caller has collected.
        std::string text = "[";
        m.appendJsonText(text);
        EXPECT_EQ(text, "[" + serializeJson(m.toJson()));
    }
}

TEST(MovieDetail, LaysMovieDataOverInfo)
{
    // Where both parts name the same thing, movie_data wins, so the name is "Data name". The
    // picture and rating appear only in info and are taken from there. The cast is one text split
    // at commas and semicolons, while the genre is already a list, and the first entry of the
    // backdrop list is used.
    const auto d = MovieDetail::fromJson(js(R"({
        "info": {"name": "Info name", "plot": "A plot.", "cast": "A, B; C", "director": "D",
                 "genre": ["Drama", "Crime"], "releasedate": "2019-05-01 00:00:00",
                 "duration": "01:32:10", "backdrop_path": ["https://img.example/b.jpg", "x"],
                 "movie_image": "https://img.example/p.jpg", "rating": "8.1"},
        "movie_data": {"stream_id": 31, "name": "Data name", "container_extension": "mp4", "category_id": "9"}})"));
    ASSERT_TRUE(d);
    EXPECT_EQ(d->movie.streamId, "31");
    EXPECT_EQ(d->movie.name, "Data name");
    EXPECT_EQ(d->movie.streamIcon, "https://img.example/p.jpg");
    EXPECT_EQ(d->movie.containerExtension, "mp4");
    EXPECT_EQ(d->movie.rating, 8.1);
    EXPECT_EQ(d->plot, "A plot.");
    EXPECT_EQ(d->cast, (QStringList{"A", "B", "C"}));
    EXPECT_EQ(d->director, "D");
    EXPECT_EQ(d->genre, (QStringList{"Drama", "Crime"}));
    EXPECT_TRUE(d->releaseDate);
    EXPECT_EQ(d->durationSeconds, 5530);
    EXPECT_EQ(d->backdrop, "https://img.example/b.jpg");

    // Seconds given directly win over the clock form: 600 is kept, although 00:20:00 would be
    // 1200. The description serves as the plot when no plot is given.
    const auto secs = MovieDetail::fromJson(js(R"({"info":{"duration_secs":"600","duration":"00:20:00","description":"d"},
        "movie_data":{"stream_id":1,"name":"n"}})"));
    EXPECT_EQ(secs->durationSeconds, 600);
    EXPECT_EQ(secs->plot, "d");

    // Without an identifier, or with parts of the wrong type, there is no film to describe and the
    // result is empty.
    for (const char* text : {R"({"info":{"name":"no id"}})", R"({"info":[],"movie_data":"x"})", "[]", "null", "7"})
        EXPECT_FALSE(MovieDetail::fromJson(js(text))) << text;
}

TEST(Series, ListFormLeavesThePlotOut)
{
    const auto v = js(R"({"series_id":"8","name":"Show","cover":"","cover_big":"http://img.example/s.jpg",
        "plot":"Plot","rating_5based":5,"last_modified":"1700000000","category_id":"2"})");
    // Both calls read the same record, so the missing plot comes from the list reader and not from
    // the data.
    const auto list = Series::fromListJson(v);
    const auto detail = Series::fromJson(v);
    ASSERT_TRUE(list && detail);
    EXPECT_FALSE(list->plot);
    EXPECT_EQ(detail->plot, "Plot");
    EXPECT_EQ(list->cover, "http://img.example/s.jpg"); // an empty text is not present
    // The five-based 5 is doubled to 10.
    EXPECT_EQ(list->rating, 10.0);
    EXPECT_EQ(list->lastModified, LocalDateTime::fromEpochMs(1'700'000'000'000LL));
    EXPECT_EQ(Series::fromJson(detail->toJson()), detail);
    // The list reader must also accept what a list item writes, with its plot unset, and return an
    // equal item.
    EXPECT_EQ(Series::fromListJson(list->toJson()), list);
    EXPECT_EQ(Series::fromListJson(js(R"({"series_id":1,"title":"T"})"))->name, "T");
    EXPECT_FALSE(Series::fromListJson(js(R"({"series_id":1})")));
}

TEST(Episode, ReadsAndLabels)
{
    // The last argument is the season to use when the record names none. The title, plot, length
    // and picture are found in the nested info object, and the length is 45 × 60 = 2700 seconds.
    const auto e = Episode::fromJson(js(R"({"id":"501","episode_num":"5","container_extension":"mkv",
        "info":{"name":"Pilot","plot":"P","duration":"00:45:00","movie_image":"http://img.example/e.jpg"}})"), 1);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->title, "Pilot");
    EXPECT_EQ(e->season, 1);
    EXPECT_EQ(e->episodeNum, 5);
    EXPECT_EQ(e->durationSeconds, 2700);
    EXPECT_EQ(e->image, "http://img.example/e.jpg");
    EXPECT_EQ(e->label(), "S01E05");
    // A season in the record itself wins over the argument: 3 is kept although 1 was passed.
    EXPECT_EQ(Episode::fromJson(js(R"({"id":1,"season":"3"})"), 1)->season, 3);
    // Without any title a fixed word is used, so only the identifier is required.
    EXPECT_EQ(Episode::fromJson(js(R"({"id":1})"), 2)->title, "Episode");
    EXPECT_FALSE(Episode::fromJson(js(R"({"title":"no id"})"), 1));

    Episode big;
    big.season = 100;
    big.episodeNum = 12;
    // The label pads to two digits but does not cut longer numbers: 1 and 5 give S01E05, 100 and
    // 12 give S100E12.
    EXPECT_EQ(big.label(), "S100E12");
}

TEST(SeriesDetail, SeasonsFromAnObjectOfSeasons)
{
    // A season may be a list or an object of episodes. Season 1 loses the entry without an
    // identifier, season 3 is empty and x is no list, so two seasons remain, with 2 + 1 = 3
    // episodes.
    const auto d = SeriesDetail::fromJson(js(R"({
        "info": {"name": "Show", "cast": "A", "backdrop_path": "http://img.example/b.jpg"},
        "episodes": {
            "2": [{"id": 21, "episode_num": 2}, {"id": 20, "episode_num": 1}],
            "1": {"0": {"id": 11, "episode_num": 1}, "1": {"title": "unreadable"}},
            "3": [],
            "x": "not a list"
        }})"), QStringLiteral("8"));
    // The info object has no identifier, so the one passed by the caller is used.
    EXPECT_EQ(d.series.seriesId, "8");
    EXPECT_EQ(d.series.name, "Show");
    EXPECT_EQ(d.seasons(), (std::vector<qint64>{1, 2}));
    EXPECT_EQ(d.episodeCount(), 3);
    // Episodes are sorted by number: 20 is listed second but has number 1, so it comes first. Its
    // season comes from the key "2", as the record names none.
    EXPECT_EQ(d.episodes.at(2).front().id, "20");
    EXPECT_EQ(d.episodes.at(2).front().season, 2);
    EXPECT_EQ(d.cast, QStringList{"A"});
    EXPECT_EQ(d.backdrop, "http://img.example/b.jpg");
}

TEST(SeriesDetail, FlatListGoesToSeasonOneUnlessEpisodesSayOtherwise)
{
    // With no season keys, episodes go to season 1, except the one with identifier 9, which names
    // season 2. The 5 and the null are no records and are skipped without losing the rest.
    const auto d = SeriesDetail::fromJson(js(R"({"info":{},"episodes":[
        {"id":3,"episode_num":3},{"id":1,"episode_num":1},{"id":9,"season":2,"episode_num":1}, 5, null]})"),
                                          QStringLiteral("4"));
    EXPECT_EQ(d.seasons(), (std::vector<qint64>{1, 2}));
    // Episode 3 is listed first, so this holds only if a flat list is sorted by number too.
    EXPECT_EQ(d.episodes.at(1).front().id, "1");
    EXPECT_EQ(d.series.name, "Series"); // no readable name: the fallback
    EXPECT_EQ(d.series.seriesId, "4");

    for (const char* text : {R"({"episodes":"none"})", R"({"episodes":42})", "[]", "null"}) {
        // An unusable answer gives a detail without episodes, not a missing one, so a caller can
        // ask for its seasons without a check.
        const auto empty = SeriesDetail::fromJson(js(text), QStringLiteral("4"));
        EXPECT_EQ(empty.episodeCount(), 0) << text;
        EXPECT_TRUE(empty.seasons().empty());
    }
}

} // namespace
} // namespace tavrin
