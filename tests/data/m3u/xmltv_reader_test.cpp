// The guide reader: times, the wanted channels and the window, texts, pieces of any size, and
// documents that are malformed or hostile.

#include "data/m3u/xmltv_reader.h"

#include "core/gzip.h"
#include "noise.h"

#include <QDateTime>
#include <gtest/gtest.h>

using namespace tavrin;

namespace {

// Expected times are built in UTC, so that the results do not depend on the time zone of the
// machine.
LocalDateTime utc(int y, int mo, int d, int h, int mi, int s = 0)
{
    return LocalDateTime::fromQDateTime(QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::UTC));
}

// The window runs for two days, from 7 March 00:00 to 9 March 00:00 UTC; programmes that a test
// expects to keep must overlap it.
const LocalDateTime kFrom = utc(2025, 3, 7, 0, 0);
const LocalDateTime kTo = utc(2025, 3, 9, 0, 0);

// The inner text goes in as it is, without escaping, so a test can pass markup, entities or bytes
// that are not UTF-8. The line break after the end tag matters to the last test, which looks for
// an end tag directly before the root's.
QByteArray programme(const char* channel, const char* start, const char* stop, const QByteArray& inner)
{
    return QByteArray("<programme start=\"") + start + "\" stop=\"" + stop + "\" channel=\"" + channel + "\">" + inner
        + "</programme>\n";
}

// Gives the body the usual surroundings: a declaration, a DOCTYPE naming an outside DTD and a
// channel element. None of these count as programmes, so the tests' seen counts cover the body
// alone.
QByteArray guideDoc(const QByteArray& body)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE tv SYSTEM \"xmltv.dtd\">\n<tv generator-info-name=\"x\">\n"
           "<channel id=\"a.uk\"><display-name>A</display-name></channel>\n"
        + body + "</tv>\n";
}

// Parses the document in one go. The outcome carries a guide and an error side by side, so a
// failed document can still be asked what it kept; c.uk is not among the default channels.
XmltvReader::Outcome read(const QByteArray& doc, QSet<QString> wanted = {QStringLiteral("a.uk"), QStringLiteral("b.uk")})
{
    return XmltvReader::parse(doc, std::move(wanted), kFrom, kTo);
}

} // namespace

// A time is 14 digits followed by an optional offset, which is subtracted to reach UTC: 21:00
// +0100 is 20:00, and 21:00 -0230 is 23:30.
TEST(XmltvReader, ParseTime)
{
    struct Case {
        const char* text;
        // Empty when the text must be refused.
        std::optional<LocalDateTime> expected;
    };
    // An offset that cannot be read, such as +01 or +ab00, counts as UTC and does not spoil the
    // time. Half past midnight on 1 January at +0100 falls back into the old year. The refused
    // texts have too few digits, a letter or sign among them, or a field out of range: month 13,
    // day 0, hour 24, minute 60, second 60.
    const Case cases[] = {
        {"20250307210000 +0100", utc(2025, 3, 7, 20, 0)},
        {"20250307210500 +0100", utc(2025, 3, 7, 20, 5)},
        {"20250307210000 +01:00", utc(2025, 3, 7, 20, 0)},
        {"20250307210000 -0230", utc(2025, 3, 7, 23, 30)},
        {"20250307210000", utc(2025, 3, 7, 21, 0)},
        {"  20250307210000  ", utc(2025, 3, 7, 21, 0)},
        {"20250307210000Z", utc(2025, 3, 7, 21, 0)},
        {"20250307210000 UTC", utc(2025, 3, 7, 21, 0)},
        {"20250307210000 +01", utc(2025, 3, 7, 21, 0)},
        {"20250307210000 +ab00", utc(2025, 3, 7, 21, 0)},
        {"20250101003000 +0100", utc(2024, 12, 31, 23, 30)},
        {"20240229120000", utc(2024, 2, 29, 12, 0)},
        {"202503072100", std::nullopt},
        {"2025030721000x", std::nullopt},
        {"20251307210000", std::nullopt},
        {"20250300210000", std::nullopt},
        {"20250307240000", std::nullopt},
        {"20250307216000", std::nullopt},
        {"20250307210060", std::nullopt},
        {"-2025030721000", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.text);
        EXPECT_EQ(XmltvReader::parseTime(QString::fromLatin1(k.text)), k.expected);
    }
}

// Covers the choice by channel and by time at once, with programmes that overlap an edge of the
// window and others that only touch it.
TEST(XmltvReader, KeepsWantedProgrammesInsideTheWindow)
{
    // Three of the seven go: the one of c.uk, the one that stops exactly at kFrom and the one that
    // starts exactly at kTo. Evening news comes first in the document but starts at 20:00 UTC,
    // after Earlier at 18:00, so the order of the result shows the sort.
    const auto out = read(guideDoc(
        programme("a.uk", "20250307210000 +0100", "20250307220000 +0100", "<title lang=\"en\">Evening news</title><desc>Today.</desc>")
        + programme("a.uk", "20250307180000 +0000", "20250307190000 +0000", "<title>Earlier</title><desc>   </desc>")
        + programme("c.uk", "20250307180000 +0000", "20250307190000 +0000", "<title>Not wanted</title>")
        + programme("b.uk", "20250306230000 +0000", "20250307003000 +0000", "<title>Overlaps the start</title>")
        + programme("b.uk", "20250306220000 +0000", "20250307000000 +0000", "<title>Ends at the start</title>")
        + programme("b.uk", "20250308233000 +0000", "20250309010000 +0000", "<title>Overlaps the end</title>")
        + programme("b.uk", "20250309000000 +0000", "20250309010000 +0000", "<title>Starts at the end</title>")));
    // The message is evaluated only when the assertion fails, and then the error holds a value, so
    // reading it is allowed.
    ASSERT_FALSE(out.error) << out.error->toStdString();
    // Seen counts programmes of unwanted channels and those outside the window as well.
    EXPECT_EQ(out.guide.seen, 7);
    EXPECT_EQ(out.guide.kept, 4);
    ASSERT_EQ(out.guide.programmes.size(), 2u);
    const auto& a = out.guide.programmes.at(QStringLiteral("a.uk"));
    ASSERT_EQ(a.size(), 2u);
    // Sorted by start.
    EXPECT_EQ(a[0].title, "Earlier");
    // A description of white space alone trims to nothing and is reported as none, not as an empty
    // text.
    EXPECT_EQ(a[0].description, std::nullopt);
    EXPECT_EQ(a[1].title, "Evening news");
    EXPECT_EQ(a[1].description, "Today.");
    EXPECT_EQ(a[1].start, utc(2025, 3, 7, 20, 0));
    EXPECT_EQ(a[1].end, utc(2025, 3, 7, 21, 0));
    EXPECT_EQ(a[1].channelId, "a.uk");
    EXPECT_FALSE(a[1].hasArchive);
    const auto& b = out.guide.programmes.at(QStringLiteral("b.uk"));
    ASSERT_EQ(b.size(), 2u);
    // Programmes across an edge keep their full times; they are not clipped to the window.
    EXPECT_EQ(b[0].title, "Overlaps the start");
    EXPECT_EQ(b[1].title, "Overlaps the end");
}

// Each programme but the last breaks one requirement. The good one stands at the end to show that
// a dropped programme neither ends the reading nor leaves anything behind for the next.
TEST(XmltvReader, DropsProgrammesItCannotUse)
{
    // In order: a start of 12 digits, a stop before the start, a stop equal to the start, a blank
    // title, no title, no channel and no start.
    const auto out = read(guideDoc(
        programme("a.uk", "202503072100", "20250307220000", "<title>No seconds</title>")
        + programme("a.uk", "20250307220000", "20250307210000", "<title>Backwards</title>")
        + programme("a.uk", "20250307210000", "20250307210000", "<title>Empty slot</title>")
        + programme("a.uk", "20250307210000", "20250307220000", "<title> \n\t </title>")
        + programme("a.uk", "20250307210000", "20250307220000", "<desc>No title</desc>")
        + "<programme start=\"20250307210000\" stop=\"20250307220000\"><title>No channel</title></programme>\n"
        + "<programme channel=\"a.uk\" stop=\"20250307220000\"><title>No start</title></programme>\n"
        + programme("a.uk", "20250307210000", "20250307220000", "<title>Kept</title>")));
    ASSERT_FALSE(out.error);
    // Dropped programmes still count as seen: 8 seen, 7 dropped, 1 kept.
    EXPECT_EQ(out.guide.seen, 8);
    EXPECT_EQ(out.guide.kept, 1);
    EXPECT_EQ(out.guide.programmes.at(QStringLiteral("a.uk")).at(0).title, "Kept");
}

TEST(XmltvReader, Texts)
{
    // The slots follow each other in time, so the sorted result has the order written here and can
    // be checked by index.
    const auto out = read(guideDoc(
        // Text and a character-data section joined in order, then trimmed; entities resolved.
        programme("a.uk", "20250307100000", "20250307110000", "<title>  Tom &amp; <![CDATA[Jerry <live>]]>  </title>")
        // Two languages: the last title wins.
        + programme("a.uk", "20250307110000", "20250307120000",
                    "<title lang=\"de\">Nachrichten</title><title lang=\"en\">News</title><desc>Eins</desc><desc>One</desc>")
        // Titles of other elements are not the programme's.
        + programme("a.uk", "20250307120000", "20250307130000",
                    "<title>Film</title><credits><actor>Someone</actor></credits><category>Drama</category>")
        // A self-closing title changes nothing; an empty one empties the title.
        + programme("a.uk", "20250307130000", "20250307140000", "<title>Kept title</title><title/><desc>D</desc><desc/>")
        + programme("a.uk", "20250307133000", "20250307134000", "<title>Dropped</title><title></title>")
        + programme("a.uk", "20250307134000", "20250307135000", "<title>No description</title><desc>D</desc><desc></desc>")
        + programme("a.uk", "20250307140000", "20250307150000", "<title>Caf\xC3\xA9 \xE2\x82\xAC</title>")
        // White space beyond ASCII at either end is trimmed too.
        + programme("a.uk", "20250307150000", "20250307160000",
                    "<title>\xC2\xA0" "Caf\xC3\xA9\xE3\x80\x80</title><desc>\xE2\x80\x83 d\xC3\xA9j\xC3\xA0 </desc>")));
    ASSERT_FALSE(out.error) << out.error->toStdString();
    const auto& a = out.guide.programmes.at(QStringLiteral("a.uk"));
    // Eight programmes went in and the one with the emptied title is dropped, so from index 4 on
    // the results stand one place before their programmes.
    ASSERT_EQ(a.size(), 7u);
    EXPECT_EQ(a[0].title, "Tom & Jerry <live>");
    EXPECT_EQ(a[1].title, "News");
    EXPECT_EQ(a[1].description, "One");
    EXPECT_EQ(a[2].title, "Film");
    EXPECT_EQ(a[3].title, "Kept title");
    EXPECT_EQ(a[3].description, "D");
    EXPECT_EQ(a[4].title, "No description");
    EXPECT_EQ(a[4].description, std::nullopt);
    EXPECT_EQ(a[5].title, QString::fromUtf8("Caf\xC3\xA9 \xE2\x82\xAC"));
    // The title had a no-break space in front and an ideographic space behind, the description an
    // em space in front; trimming bytes of ASCII white space alone would leave them.
    EXPECT_EQ(a[6].title, QString::fromUtf8("Caf\xC3\xA9"));
    EXPECT_EQ(a[6].description, QString::fromUtf8("d\xC3\xA9j\xC3\xA0"));
}

// Where the pieces are cut must not show in the result, so the guide read whole is the reference
// for the same bytes fed in small steps.
TEST(XmltvReader, PiecesOfAnySizeGiveTheSameGuide)
{
    QByteArray body;
    // The titles hold characters of two and four bytes and the descriptions a CDATA section
    // followed by plain text, so small pieces cut through characters, markers and tags. The
    // programmes share one start, so their order within a channel is checked as well.
    for (int i = 0; i < 300; ++i)
        body += programme(i % 2 ? "a.uk" : "b.uk", "20250307100000 +0000", "20250307110000 +0000",
                          "<title>T\xC3\xA9l\xC3\xA9 \xF0\x9F\x93\xBA " + QByteArray::number(i) + "</title><desc><![CDATA[d]]>x</desc>");
    // The byte order mark is three bytes long, so pieces of 1 and 2 cut through it too.
    const QByteArray doc = "\xEF\xBB\xBF" + guideDoc(body);
    const auto whole = read(doc);
    ASSERT_FALSE(whole.error) << whole.error->toStdString();
    EXPECT_EQ(whole.guide.kept, 300);
    for (qsizetype piece : {1, 2, 3, 7, 64, 4096}) {
        SCOPED_TRACE(piece);
        XmltvReader reader({QStringLiteral("a.uk"), QStringLiteral("b.uk")}, kFrom, kTo);
        // The last piece is shorter when the size does not divide the document, hence the qMin.
        for (qsizetype off = 0; off < doc.size(); off += piece)
            ASSERT_TRUE(reader.feed(QByteArrayView(doc).sliced(off, qMin(piece, doc.size() - off))));
        EXPECT_EQ(reader.finish(), std::nullopt);
        const XmltvGuide g = reader.takeGuide();
        EXPECT_EQ(g.seen, whole.guide.seen);
        EXPECT_EQ(g.programmes, whole.guide.programmes);
    }
}

// Each document is in the character set its declaration or byte order mark names, and its title
// must come out as the same Unicode text however the bytes arrive.
TEST(XmltvReader, EncodingIsTheDeclaredOne)
{
    // The title's bytes are put in untouched and must already be in the declared set. An empty
    // declaration gives a document that starts at its root.
    auto titled = [](const QByteArray& declaration, const QByteArray& title) {
        return declaration + "<tv>" + programme("a.uk", "20250307100000", "20250307110000", "<title>" + title + "</title>") + "</tv>";
    };
    // FF FE marks the units as little-endian, and the units are copied as they lie in memory, so
    // this relies on a little-endian machine. size() counts units of two bytes, hence the
    // doubling.
    auto utf16le = [](const QString& text) {
        return QByteArray("\xFF\xFE") + QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    };
    // One word of six Cyrillic letters, written in UTF-8 here; the windows-1251, KOI8-R and UTF-16
    // cases spell it in other bytes and must all give this text.
    const QString privet = QString::fromUtf8("\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82");
    struct Case {
        const char* name;
        QByteArray doc;
        QString title;
    };
    // In the Latin-1 case the bytes C3 A9 would be é in UTF-8 but must give two characters, since
    // the declaration decides. In windows-1252 the bytes 80, 93 and 94 are the euro sign and
    // quotation marks, which Latin-1 lacks. The UTF-16 title is put in after the conversion to
    // QString, because titled() works on single bytes. Of the bad bytes, FF and the C3 without its
    // second byte give one replacement character each.
    const Case cases[] = {
        {"Latin-1", titled("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>", "Caf\xE9 \xC3\xA9"), QString::fromUtf8("Caf\xC3\xA9 \xC3\x83\xC2\xA9")},
        {"windows-1251", titled("<?xml version=\"1.0\" encoding=\"windows-1251\"?>", "\xCF\xF0\xE8\xE2\xE5\xF2"), privet},
        {"cp1251 in single quotes", titled("<?xml version='1.0' encoding='CP1251'?>", "\xCF\xF0\xE8\xE2\xE5\xF2"), privet},
        {"KOI8-R", titled("<?xml version=\"1.0\" encoding=\"koi8-r\"?>", "\xF0\xD2\xC9\xD7\xC5\xD4"), privet},
        {"windows-1252", titled("<?xml version=\"1.0\" encoding=\"windows-1252\"?>", "5 \x80, \x93quoted\x94"),
         QString::fromUtf8("5 \xE2\x82\xAC, \xE2\x80\x9Cquoted\xE2\x80\x9D")},
        {"UTF-16", utf16le(QString::fromLatin1(titled("<?xml version=\"1.0\" encoding=\"UTF-16\"?>", "")).replace(
                       QStringLiteral("<title>"), QStringLiteral("<title>") + privet)),
         privet},
        {"UTF-8 declared", titled("<?xml version=\"1.0\" encoding=\"utf-8\"?>", "Caf\xC3\xA9"), QString::fromUtf8("Caf\xC3\xA9")},
        {"UTF-8 with a byte order mark", "\xEF\xBB\xBF" + titled("<?xml version=\"1.0\"?>", "Caf\xC3\xA9"), QString::fromUtf8("Caf\xC3\xA9")},
        // Malformed sequences of a UTF-8 document become replacement characters instead of
        // ending the guide.
        {"UTF-8 with bad bytes", titled("<?xml version=\"1.0\" encoding=\"UTF-8\"?>", "Bad \xFF\xC3 byte"),
         QStringLiteral("Bad \uFFFD\uFFFD byte")},
        {"no declaration, bad bytes", titled("", "Bad \xFF byte"), QStringLiteral("Bad \uFFFD byte")},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // With pieces of 1 and 5 bytes the declaration itself arrives in parts, so the set has to
        // be found across several calls.
        for (qsizetype piece : {qsizetype(1), qsizetype(5), k.doc.size()}) {
            XmltvReader reader({QStringLiteral("a.uk")}, kFrom, kTo);
            // What feed() returns is not looked at here, as finish() reports an error from any of
            // the pieces.
            for (qsizetype off = 0; off < k.doc.size(); off += piece)
                reader.feed(QByteArrayView(k.doc).sliced(off, qMin(piece, k.doc.size() - off)));
            const auto error = reader.finish();
            ASSERT_FALSE(error) << error->toStdString();
            const XmltvGuide g = reader.takeGuide();
            ASSERT_EQ(g.kept, 1);
            EXPECT_EQ(g.programmes.at(QStringLiteral("a.uk")).at(0).title, k.title);
        }
    }
    // A set that cannot be read is an error, not a guess.
    EXPECT_TRUE(read(titled("<?xml version=\"1.0\" encoding=\"x-no-such-set\"?>", "T")).error);
}

// Only the presence of an error is checked, not its wording nor what was kept before it.
TEST(XmltvReader, MalformedDocumentsEndWithAnError)
{
    // A usable programme stands in front of several of the faults, so the error comes from the
    // structure and not from a lack of programmes.
    const QByteArray good = programme("a.uk", "20250307100000", "20250307110000", "<title>T</title>");
    const QByteArray cases[] = {
        "",
        "not xml at all",
        "<tv>" + good,                           // ends early
        "<tv>" + good + "</programme></tv>",     // stray end tag
        "<tv>" + good + "</tv><tv></tv>",        // a second root
        "<tv><programme channel=\"a.uk\" start=\"1\"><title>T</tv>",
        "<tv>&undeclared;</tv>",
        "{\"epg_listings\":[]}",
    };
    for (const QByteArray& doc : cases) {
        SCOPED_TRACE(doc.toStdString());
        const auto out = read(doc);
        EXPECT_TRUE(out.error);
    }
}

// Two things are allowed for an entity the reader will not expand: an error or a text without its
// contents. The test fails only when contents of a file or an enormous text come through.
TEST(XmltvReader, NothingIsFetchedAndEntitiesStayBounded)
{
    // External entities and DTDs are not read (nothing here could be fetched without a network
    // request, and the reader has no way to make one); the "billion laughs" stays bounded.
    const QByteArray external = "<?xml version=\"1.0\"?><!DOCTYPE tv [<!ENTITY ext SYSTEM \"file:///etc/passwd\">]><tv>"
        + programme("a.uk", "20250307100000", "20250307110000", "<title>A&ext;</title>") + "</tv>";
    const auto ext = read(external);
    // An error satisfies the test by itself. Otherwise no title may hold "root:", which would show
    // that the file named by the entity had been read.
    if (!ext.error) {
        for (const QString& channel : ext.guide.programmes.channels())
            for (const auto& p : ext.guide.programmes.at(channel))
                EXPECT_FALSE(p.title.contains(QStringLiteral("root:")));
    }

    QByteArray laughs = "<?xml version=\"1.0\"?><!DOCTYPE tv [<!ENTITY l0 \"hahahahahahahahahaha\">";
    // Each entity stands for ten of the one before, so l9 would expand to 10^9 copies of l0.
    for (int i = 1; i <= 9; ++i)
        laughs += "<!ENTITY l" + QByteArray::number(i) + " \"" + QByteArray("&l" + QByteArray::number(i - 1) + ";").repeated(10)
            + "\">";
    laughs += "]><tv>" + programme("a.uk", "20250307100000", "20250307110000", "<title>&l9;</title>") + "</tv>";
    // The error is not checked, since refusing the document and cutting the text both meet the
    // bound below.
    const auto bomb = read(laughs);
    qsizetype total = 0;
    for (const QString& channel : bomb.guide.programmes.channels())
        for (const auto& p : bomb.guide.programmes.at(channel))
            total += p.title.size();
    EXPECT_LT(total, 1'000'000);
}

// Passing means coming to an end with an error for each input, without a crash or a hang.
TEST(XmltvReader, HostileInputNeverBreaksTheReader)
{
    const QByteArray noise = test::noiseBytes(777, 100'000);
    // Besides noise there are 100,000 opening brackets in a row and 5,000 programmes nested in
    // each other without an end tag, the latter to try the depth.
    const QByteArray cases[] = {
        noise,
        "<tv>" + noise + "</tv>",
        "<tv>" + QByteArray(100'000, '<') + "</tv>",
        QByteArray("<tv>") + QByteArray("<programme channel=\"a.uk\">").repeated(5000),
        gzipCompress(guideDoc("")), // compressed bytes are not a document for the reader itself
    };
    // The loop goes on feeding whatever feed() answers, so calls after an error are tried as well,
    // and the error must still be there at the end.
    for (const QByteArray& doc : cases) {
        XmltvReader reader({QStringLiteral("a.uk")}, kFrom, kTo);
        for (qsizetype off = 0; off < doc.size(); off += 977)
            reader.feed(QByteArrayView(doc).sliced(off, qMin<qsizetype>(977, doc.size() - off)));
        EXPECT_TRUE(reader.finish());
    }
}

// Fixed examples on either side of the rules of UTF-8; the next test compares the check with Qt's
// decoder.
TEST(XmltvReader, Utf8Validation)
{
    // C0 AF would spell "/" in two bytes, ED A0 80 is U+D800, F4 90 80 80 is U+110000 and E2 82 is
    // a euro sign without its last byte. 80 is a continuation without a lead, and FF occurs
    // nowhere in UTF-8.
    const std::pair<QByteArray, bool> cases[] = {
        {"plain ascii text that is long enough", true},
        {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x93\xBA", true},
        {"\xC0\xAF", false},         // overlong
        {"\xED\xA0\x80", false},     // surrogate
        {"\xF4\x90\x80\x80", false}, // past U+10FFFF
        {"\xE2\x82", false},         // cut short
        {"\x80", false},
        {"\xFF", false},
    };
    for (const auto& [bytes, valid] : cases) {
        SCOPED_TRACE(bytes.toHex().toStdString());
        EXPECT_EQ(isValidUtf8(bytes), valid);
    }
}

// Valid exactly when decoding and encoding again gives the same bytes; runs of ASCII of every
// length put the faulty byte at every place of a word.
TEST(XmltvReader, Utf8ValidationAgreesWithDecoding)
{
    // The last two are whole characters, so that the answer is not false for each entry and a
    // check that refused all bytes beyond ASCII would be caught.
    const QByteArray faults[] = {"\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xE2\x82", "\x80", "\xFF", "\xC3\xA9", "\xF0\x9F\x93\xBA"};
    for (const QByteArray& fault : faults)
        for (int before = 0; before < 40; ++before) {
            // The ASCII around it adds up to 40 bytes, and before ends at 39, so at least one b
            // follows the fault.
            const QByteArray bytes = QByteArray(before, 'a') + fault + QByteArray(40 - before, 'b');
            SCOPED_TRACE(bytes.toHex().toStdString());
            // Decoding puts U+FFFD, which is EF BF BD when encoded, in place of a malformed
            // sequence; the bytes therefore change exactly when something was wrong with them.
            EXPECT_EQ(isValidUtf8(bytes), QString::fromUtf8(bytes).toUtf8() == bytes);
        }
    const QByteArray noise = test::noiseBytes(99, 4000);
    // Windows of 64 bytes that start 16 apart, the last at 3936: 247 overlapping stretches, which
    // may begin or end inside a sequence.
    for (qsizetype at = 0; at + 64 <= noise.size(); at += 16) {
        const QByteArray bytes = noise.mid(at, 64);
        EXPECT_EQ(isValidUtf8(bytes), QString::fromUtf8(bytes).toUtf8() == bytes) << bytes.toHex().toStdString();
    }
}

// Trimming on the bytes gives what trimming the decoded text gives: every code point before and
// after a text, and a table of awkward cases (malformed sequences, spaces of several bytes, a
// space's bytes cut short).
TEST(XmltvReader, TextsAreTrimmedOnTheirBytesAsDecodedTextIs)
{
    // The reference: decode, trim as QString does, encode again. Malformed bytes come out of it as
    // replacement characters, so trimmedUtf8() has to repair the text as well as trim it.
    const auto former = [](const QByteArray& bytes) { return QString::fromUtf8(bytes).trimmed().toUtf8(); };
    // One array serves all the calls, and each result is copied with toByteArray() before the next
    // call.
    QByteArray repaired;
    for (char32_t c = 0; c <= 0x10FFFF; ++c) {
        // Surrogates are no characters of their own and have no valid UTF-8 form.
        if (c >= 0xD800 && c <= 0xDFFF)
            continue;
        const QByteArray ch = QString::fromUcs4(&c, 1).toUtf8();
        // The code point stands at both ends of a text, then makes up the whole text, then follows
        // a space of three bytes. If it is a space itself, the second text must trim to nothing
        // and the third to "y".
        for (const QByteArray& text : {ch + "x\xC3\xA9" + ch, ch + ch, "\xE2\x80\x83" + ch + "y"}) {
            const QByteArray got = trimmedUtf8(text, repaired).toByteArray();
            // A plain comparison keeps over three million checks cheap; a failure is reported once
            // for a code point and the scan goes on with the next.
            if (got != former(text)) {
                ADD_FAILURE() << "U+" << std::hex << quint32(c) << ": " << text.toHex().toStdString();
                break;
            }
        }
    }
    // U+200B is not white space to Qt and stays. E3 80 is an ideographic space without its last
    // byte and C0 A0 an overlong space: neither may be trimmed as a space, both become replacement
    // characters. A real space next to a bad byte at the end is still removed.
    const QByteArray cases[] = {
        "",
        "   ",
        "\t\n\v\f\r plain \r\n",
        "\xC2\xA0\xE3\x80\x80 t\xC3\xAAte \xE2\x80\xAF\xE2\x80\xA8\xE2\x80\xA9\xE2\x81\x9F\xE1\x9A\x80\xC2\x85",
        "\xE2\x80\x8B zero width is no space \xE2\x80\x8B",
        "\xFF space after a bad byte \xE3\x80\x80",
        "\xE3\x80\x80 \xFF",
        "\xE3\x80 cut short",
        "cut short \xE3\x80",
        "\xE2\x80\xE3\x80\x80",
        "\xC0\xA0 overlong space \xC0\xA0",
        "\xED\xA0\x80 surrogate",
        "mid\xFFdle \xC2\xA0",
        "\xF0\xE3\x80\x80",
        "\x80\xE3\x80\x80",
        "\xC2\xA0",
        "\xC2",
    };
    for (const QByteArray& text : cases) {
        SCOPED_TRACE(text.toHex().toStdString());
        EXPECT_EQ(trimmedUtf8(text, repaired).toByteArray(), former(text));
    }
}

// Texts and attribute values longer than maxValueBytes lose their tail, are counted in cut and do
// not fail the document.
TEST(XmltvReader, LongTextsAndValuesAreCutNotHeld)
{
    const qsizetype max = XmltvReader::maxValueBytes;
    const QByteArray longAscii(200'000, 't');
    // Two bytes for each character; the x put before them in the title places the character
    // boundaries at 1, 3, 5 and so on, so a limit of an even number of bytes falls inside a
    // character.
    QByteArray longAccents;
    while (longAccents.size() < 200'000)
        longAccents += "\xC3\xA9"; // é
    const QByteArray hugeValue(300'000, 'v');
    // The long attribute sits on a wanted programme with a good title, to show that cutting one
    // value does not cost the programme. The stray quotation marks must not be taken for the start
    // of a value, or the text after them would be cut or lost.
    const QByteArray body = programme("a.uk", "20250307100000", "20250307110000", "<title>" + longAscii + "</title>")
        + programme("a.uk", "20250307110000", "20250307120000", "<title>x" + longAccents + "</title><desc>" + longAscii + "</desc>")
        // A value of no interest, but expat would hold all of it until the tag ends.
        + "<programme start=\"20250307120000\" stop=\"20250307130000\" channel=\"a.uk\" x-note=\"" + hugeValue
        + "\"><title>After the long value</title></programme>\n"
        // Quotation marks and brackets in comments, CDATA and instructions start no value.
        + "<!-- don't \" stop --><?note it's > here?>"
        + programme("b.uk", "20250307100000", "20250307110000", "<title>B</title><desc><![CDATA[it's \" <b> ]]]></desc>")
        + programme("b.uk", "20250307110000", "20250307120000", "<title>" + QByteArray(max - 10, 'c') + "</title>");
    const QByteArray doc = guideDoc(body);
    // Pieces of one byte make the reader count a value's length across many calls, while the whole
    // document hands it over in one.
    for (qsizetype piece : {qsizetype(1), qsizetype(7), qsizetype(4096), doc.size()}) {
        SCOPED_TRACE(piece);
        XmltvReader reader({QStringLiteral("a.uk"), QStringLiteral("b.uk")}, kFrom, kTo);
        for (qsizetype off = 0; off < doc.size(); off += piece)
            ASSERT_TRUE(reader.feed(QByteArrayView(doc).sliced(off, qMin(piece, doc.size() - off))));
        ASSERT_EQ(reader.finish(), std::nullopt);
        const XmltvGuide g = reader.takeGuide();
        EXPECT_EQ(g.cut, 4); // two titles, one description, one attribute value
        ASSERT_EQ(g.programmes.at(QStringLiteral("a.uk")).size(), 3u);
        const auto& a = g.programmes.at(QStringLiteral("a.uk"));
        EXPECT_EQ(a[0].title, QString(max, QLatin1Char('t')));
        // Cut between characters, never inside one.
        EXPECT_FALSE(a[1].title.contains(QChar::ReplacementCharacter));
        // At most one byte is given up to keep the last é whole, hence the range from max - 1 to
        // max.
        EXPECT_LE(a[1].title.toUtf8().size(), max);
        EXPECT_GE(a[1].title.toUtf8().size(), max - 1);
        EXPECT_EQ(a[1].description.value_or(QString()).size(), max);
        EXPECT_EQ(a[2].title, QStringLiteral("After the long value"));
        const auto& b = g.programmes.at(QStringLiteral("b.uk"));
        ASSERT_EQ(b.size(), 2u);
        // The section ends with "]]]>": its first bracket is text and only the last two belong to
        // the end marker.
        EXPECT_EQ(b[0].description, QStringLiteral("it's \" <b> ]"));
        // Ten bytes below the limit, so it is kept whole and adds nothing to cut.
        EXPECT_EQ(b[1].title.size(), max - 10);
    }
}

// Tells a document that merely stops from one that is malformed; in either case the programmes
// completed before that point stay in the guide.
TEST(XmltvReader, ADocumentThatEndsEarlyKeepsWhatItRead)
{
    const QByteArray good = programme("a.uk", "20250307100000", "20250307110000", "<title>T</title>")
        + programme("a.uk", "20250307110000", "20250307120000", "<title>U</title>");
    struct Case {
        QByteArray doc;
        bool endedEarly;
        qint64 kept;
    };
    // In the first four the input stops after a programme, inside a tag, inside a title and inside
    // a CDATA section; a programme without its end tag is not kept, so the count stays 2. The
    // fifth has a stray end tag, which is an error but no early end, and the sixth is whole.
    const Case cases[] = {
        {"<tv>" + good, true, 2},
        {"<tv>" + good + "<programme start=\"2025030712", true, 2},
        {"<tv>" + good + "<programme start=\"20250307120000\" stop=\"20250307130000\" channel=\"a.uk\"><title>V", true, 2},
        {"<tv>" + good + "<![CDATA[ab", true, 2},
        {"<tv>" + good + "</programme></tv>", false, 2},
        {guideDoc(good), false, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.doc.right(60).toStdString());
        XmltvReader reader({QStringLiteral("a.uk")}, kFrom, kTo);
        // The result is not asserted, because the document with the stray end tag is expected to
        // fail.
        reader.feed(c.doc);
        const auto error = reader.finish();
        EXPECT_EQ(reader.endedEarly(), c.endedEarly);
        // Searching for the two end tags side by side picks out the stray one: in the whole
        // document a line break from programme() stands between them, so no error is expected
        // there.
        EXPECT_EQ(error.has_value(), c.endedEarly || c.doc.contains("</programme></tv>"));
        // Kept programmes are read after the error, straight from the reader, without taking the
        // guide out of it.
        EXPECT_EQ(reader.guide().kept, c.kept);
    }
}
