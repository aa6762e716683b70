// The playlist reader: lines, attributes, titles, groups, names from addresses, unusable entries
// and addresses that must never reach the player.

#include "data/m3u/m3u_parser.h"
#include "data/models/model_json.h"
#include "noise.h"

#include <gtest/gtest.h>

using namespace tavrin;

namespace {

QStringList names(const M3uPlaylist& p)
{
    QStringList out;
    for (const auto& c : p.channels)
        out << c.name;
    return out;
}

} // namespace

TEST(M3uParser, ReadsEntriesWithTheirAttributes)
{
    const auto p = M3uParser::parse(QStringLiteral(
        "#EXTM3U x-tvg-url=\"http://guide.example/epg.xml.gz\"\n"
        "#EXTINF:-1 tvg-id=\"news.uk\" tvg-name=\"News HD\" tvg-logo=\"http://img.example/news.png\" group-title=\"News\",News One\n"
        "http://stream.example/live/u/p/1.ts\n"
        "#EXTINF:-1 TVG-ID=sport.uk Group-Title=\"Sport, Live\" tvg-logo=\"\",Sport \"Extra\", late\n"
        "#EXTVLCOPT:http-user-agent=Whatever\n"
        "rtmp://stream.example/app/sport\n"));
    ASSERT_EQ(p.channels.size(), 2u);
    EXPECT_EQ(p.epgUrl, QUrl(QStringLiteral("http://guide.example/epg.xml.gz")));
    EXPECT_EQ(p.unusable, 0);

    const Channel& news = p.channels[0];
    EXPECT_EQ(news.streamId, "http://stream.example/live/u/p/1.ts");
    EXPECT_EQ(news.url, QUrl(QStringLiteral("http://stream.example/live/u/p/1.ts")));
    EXPECT_EQ(news.name, "News One");
    EXPECT_EQ(news.num, 1);
    EXPECT_EQ(news.epgChannelId, "news.uk");
    EXPECT_EQ(news.streamIcon, "http://img.example/news.png");
    EXPECT_FALSE(news.tvArchive);
    EXPECT_EQ(news.tvArchiveDuration, 0);
    EXPECT_FALSE(news.added);

    // Names in any case; a quoted comma stays in the group; the title starts after the first
    // comma outside quotes.
    const Channel& sport = p.channels[1];
    EXPECT_EQ(sport.epgChannelId, "sport.uk");
    EXPECT_EQ(sport.name, "Sport \"Extra\", late");
    EXPECT_EQ(sport.streamIcon, std::nullopt);
    ASSERT_EQ(p.categories.size(), 2u);
    EXPECT_EQ(p.categories[0].categoryName, "News");
    EXPECT_EQ(p.categories[1].categoryName, "Sport, Live");
    EXPECT_EQ(news.categoryId, p.categories[0].categoryId);
    EXPECT_EQ(sport.categoryId, p.categories[1].categoryId);
    for (const auto& c : p.categories) {
        EXPECT_EQ(c.kind, MediaKind::live);
        EXPECT_EQ(c.parentId, std::nullopt);
    }
}

TEST(M3uParser, LineEndsByteOrderMarksAndBlanks)
{
    const QByteArray lf = "\xEF\xBB\xBF#EXTM3U\n#EXTINF:-1,A\nhttp://h/a\n\n#EXTINF:-1,B\nhttp://h/b\n";
    QByteArray crlf = lf, cr = lf;
    crlf.replace("\n", "\r\n");
    cr.replace("\n", "\r");
    const QByteArray mixed = "#EXTM3U\r\n  #EXTINF:-1,A \r  http://h/a\t\n\r\n\xEF\xBB\xBF#EXTINF:-1,B\nhttp://h/b";
    for (const QByteArray& text : {lf, crlf, cr, mixed}) {
        SCOPED_TRACE(text.toStdString());
        EXPECT_TRUE(M3uParser::looksLikeM3u(text));
        const auto p = M3uParser::parse(text);
        EXPECT_EQ(names(p), (QStringList{QStringLiteral("A"), QStringLiteral("B")}));
        EXPECT_EQ(p.unusable, 0);
    }
    // A byte order mark anywhere in a line goes (the first one only).
    const auto p = M3uParser::parse(QByteArray("#EXTINF:-1,Ti\xEF\xBB\xBFtle\nhttp://h/x\n"));
    ASSERT_EQ(p.channels.size(), 1u);
    EXPECT_EQ(p.channels[0].name, "Title");
    // Unicode blanks around a line are trimmed like ASCII ones.
    const auto wide = M3uParser::parse(QString::fromUtf8("#EXTINF:-1,Wide\u3000\n\u00a0http://h/w\u00a0\n"));
    ASSERT_EQ(wide.channels.size(), 1u);
    EXPECT_EQ(wide.channels[0].streamId, "http://h/w");
    EXPECT_EQ(wide.channels[0].name, "Wide");
}

TEST(M3uParser, LooksLikeAPlaylist)
{
    const std::pair<const char*, bool> cases[] = {
        {"#EXTM3U\n", true},
        {"\n  \n\t#extm3u url-tvg=x\n", true},
        {"\xEF\xBB\xBF#EXTM3U\r\n#EXTINF:-1,A\r\n", true},
        {"#EXTM3U8", true},
        {"<!DOCTYPE html><html><body>Login</body></html>", false},
        {"{\"user_info\":{}}", false},
        {"#EXTINF:-1,A\nhttp://h/a\n", false},
        {"", false},
        {" \n\r\n ", false},
        {"http://h/a\n#EXTM3U\n", false},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(M3uParser::looksLikeM3u(QByteArray(text)), expected);
        EXPECT_EQ(M3uParser::looksLikeM3u(QString::fromUtf8(text)), expected);
    }
}

TEST(M3uParser, GuideAddressOfTheHeader)
{
    struct Case {
        const char* header;
        std::optional<const char*> expected;
    };
    const Case cases[] = {
        {"#EXTM3U x-tvg-url=\"http://a/x.xml\" url-tvg=\"http://b/u.xml\"", "http://a/x.xml"},
        {"#EXTM3U url-tvg=\"http://b/u.xml\"", "http://b/u.xml"},
        {"#EXTM3U URL-TVG=https://b/u.xml.gz", "https://b/u.xml.gz"},
        {"#EXTM3U", std::nullopt},
        {"#EXTM3U x-tvg-url=\"\"", std::nullopt},
        // A remote playlist never points the guide reader at a local file.
        {"#EXTM3U x-tvg-url=\"file:///etc/passwd\"", std::nullopt},
        {"#EXTM3U url-tvg=\"qrc:/guide.xml\"", std::nullopt},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.header);
        const auto p = M3uParser::parse(QByteArray(k.header) + "\n#EXTINF:-1,A\nhttp://h/a\n");
        if (k.expected)
            EXPECT_EQ(p.epgUrl, QUrl(QString::fromLatin1(*k.expected)));
        else
            EXPECT_EQ(p.epgUrl, std::nullopt);
    }
    // A later header replaces the earlier result.
    const auto twice = M3uParser::parse(QByteArray("#EXTM3U url-tvg=\"http://b/u.xml\"\n#EXTM3U\n"));
    EXPECT_EQ(twice.epgUrl, std::nullopt);
}

TEST(M3uParser, TitlesAndNamesFromAddresses)
{
    struct Case {
        const char* entry;
        const char* name;
    };
    const Case cases[] = {
        {"#EXTINF:-1 tvg-name=\"From tvg-name\"\nhttp://h/x/y.ts", "From tvg-name"},
        {"#EXTINF:-1 tvg-name=\"From tvg-name\",\nhttp://h/x/y.ts", "From tvg-name"},
        {"#EXTINF:-1 tvg-name=\"  \"\nhttp://host/live/news.m3u8", "news"},
        {"#EXTINF:-1\nhttp://host/", "host"},
        {"#EXTINF:-1,   \nhttp://host", "host"},
        {"#EXTINF:-1,\nhttp://host/a/.hidden", ".hidden"},
        {"#EXTINF:-1,\nhttp://host/a/archive.tar.gz", "archive.tar"},
        {"http://host/bare/channel.ts", "channel"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.entry);
        const auto p = M3uParser::parse(QByteArray(k.entry));
        ASSERT_EQ(p.channels.size(), 1u);
        EXPECT_EQ(p.channels[0].name, QString::fromUtf8(k.name));
        EXPECT_EQ(p.unusable, 0);
    }
    // An address line without "#EXTINF" is a channel without group, logo or guide identity.
    const auto bare = M3uParser::parse(QByteArray("http://host/bare/channel.ts"));
    EXPECT_EQ(bare.channels[0].categoryId, std::nullopt);
    EXPECT_EQ(bare.channels[0].streamIcon, std::nullopt);
    EXPECT_EQ(bare.channels[0].epgChannelId, std::nullopt);
}

TEST(M3uParser, AttributePattern)
{
    const auto p = M3uParser::parse(QByteArray(
        // Blanks around "="; a later attribute of the same name wins.
        "#EXTINF:-1 tvg-id = \"first\" tvg-id=\"second\",T1\nhttp://h/1\n"
        // Attribute-like text in the title is not read.
        "#EXTINF:-1 group-title=G,tvg-id=\"in-title\"\nhttp://h/2\n"
        "#EXTINF:-1 tvg-id=,T3\nhttp://h/3\n"
        // An unclosed quote matches nothing, and the words after it are read as they come; the
        // comma sits inside the open quote, so there is no title.
        "#EXTINF:-1 tvg-logo=\"http://i/l.png group-title=Loose,T4\nhttp://h/x/loose.ts\n"));
    ASSERT_EQ(p.channels.size(), 4u);
    EXPECT_EQ(p.channels[0].epgChannelId, "second");
    EXPECT_EQ(p.channels[0].name, "T1");
    EXPECT_EQ(p.channels[1].epgChannelId, std::nullopt);
    EXPECT_EQ(p.channels[1].name, "tvg-id=\"in-title\"");
    EXPECT_EQ(p.channels[2].epgChannelId, std::nullopt);
    EXPECT_EQ(p.channels[3].streamIcon, std::nullopt);
    EXPECT_EQ(p.channels[3].name, "loose");
    ASSERT_EQ(p.categories.size(), 2u);
    EXPECT_EQ(p.categories[1].categoryName, "Loose");
}

TEST(M3uParser, UnusableEntriesAndNumbers)
{
    const auto p = M3uParser::parse(QByteArray("#EXTM3U\n"
                                               "#EXTINF:-1,Lost one\n"
                                               "#EXTINF:-1,A\n"
                                               "http://h/a\n"
                                               "#EXTINF:-1,File\n"
                                               "channel.ts\n"
                                               "#EXTINF:-1,B\n"
                                               "# a comment\n"
                                               "http://h/b\n"
                                               "not-an-address-without-entry\n"
                                               "#EXTINF:-1,Dangling\n"));
    EXPECT_EQ(names(p), (QStringList{QStringLiteral("A"), QStringLiteral("B")}));
    EXPECT_EQ(p.unusable, 3);
    EXPECT_EQ(p.channels[0].num, 1);
    EXPECT_EQ(p.channels[1].num, 2);
}

TEST(M3uParser, OnlyNetworkAddressesArePlayable)
{
    struct Case {
        const char* address;
        bool usable;
    };
    const Case cases[] = {
        {"http://h/a.ts", true},
        {"HTTPS://h/a.m3u8", true},
        {"rtmp://h/app/a", true},
        {"rtmps://h/app/a", true},
        {"rtsp://h:554/a", true},
        {"rtp://239.0.0.1:5004", true},
        {"udp://@239.0.0.1:1234", true},
        {"udp://@:1234", true},
        {"rtp://@:1234", true},
        {"rtp://@:0", false},
        {"udp://", false},
        {"srt://h:9000?mode=caller", true},
        {"srt://:9000?mode=listener", true},
        {"mms://h/a", true},
        {"mmsh://h/a", true},
        {"rtmpt://h/app/a", true},
        {"rtmpe://h/app/a", true},
        {"rtsps://h/a", true},
        {"rist://h:5000", true},
        {"http://:80/a", false},
        {"rtmp://@:1935/a", false},
        {"fd://3", false},
        {"fdclose://3", false},
        {"pipe:0", false},
        {"subfile:,0,100,:/etc/passwd", false},
        {"concat:/etc/passwd|/etc/shadow", false},
        {"memory://h", false},
        {"lavf://file:///etc/passwd", false},
        {"slice://0-10@file:///etc/passwd", false},
        {"edl://h/a", false},
        {"av://v4l2:/dev/video0", false},
        {"unix:///run/a.sock", false},
        {"sftp://h/a.ts", false},
        {"file:///etc/passwd", false},
        {"file://localhost/home/user/.ssh/id_rsa", false},
        {"/var/lib/video.ts", false},
        {"smb://server/share/a.ts", false},
        {"qrc:/a.ts", false},
        {"data:text/plain,hello", false},
        {"javascript://h/alert(1)", false},
        {"http://", false},
        {"ftp://h/a.ts", true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.address);
        const auto p = M3uParser::parse(QByteArray("#EXTINF:-1,X\n") + k.address + "\n");
        EXPECT_EQ(p.channels.size(), k.usable ? 1u : 0u);
        EXPECT_EQ(p.unusable, k.usable ? 0 : 1);
    }
}

TEST(M3uParser, LogosAreCleanedLikeTheRestOfTheModel)
{
    const std::pair<const char*, std::optional<const char*>> cases[] = {
        {"http://img/l.png", "http://img/l.png"},
        {" https://img/l.png ", "https://img/l.png"},
        {"file:///etc/passwd", std::nullopt},
        {"/home/user/pic.png", std::nullopt},
        {"null", std::nullopt},
        {"N/A", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [logo, expected] : cases) {
        SCOPED_TRACE(logo);
        const auto p = M3uParser::parse(QByteArray("#EXTINF:-1 tvg-logo=\"") + logo + "\",X\nhttp://h/x\n");
        ASSERT_EQ(p.channels.size(), 1u);
        if (expected)
            EXPECT_EQ(p.channels[0].streamIcon, QString::fromLatin1(*expected));
        else
            EXPECT_EQ(p.channels[0].streamIcon, std::nullopt);
    }
}

TEST(M3uParser, GroupsAndExtgrp)
{
    const auto p = M3uParser::parse(QByteArray("#EXTINF:-1 group-title=\"B\",1\nhttp://h/1\n"
                                               "#EXTINF:-1 group-title=\"A\",2\nhttp://h/2\n"
                                               "#EXTINF:-1 group-title=\"B\",3\nhttp://h/3\n"
                                               "#EXTINF:-1,4\n#EXTGRP: From extgrp \nhttp://h/4\n"
                                               "#EXTGRP:Dropped\n#EXTINF:-1,5\nhttp://h/5\n"
                                               "#EXTINF:-1 group-title=\"  \",6\nhttp://h/6\n"
                                               "#EXTINF:-1 group-title=\"b\",7\nhttp://h/7\n"));
    ASSERT_EQ(p.categories.size(), 4u);
    EXPECT_EQ(p.categories[0].categoryName, "B");
    EXPECT_EQ(p.categories[1].categoryName, "A");
    EXPECT_EQ(p.categories[2].categoryName, "From extgrp");
    EXPECT_EQ(p.categories[3].categoryName, "b");
    EXPECT_EQ(p.channels[0].categoryId, p.categories[0].categoryId);
    EXPECT_EQ(p.channels[1].categoryId, p.categories[1].categoryId);
    EXPECT_EQ(p.channels[2].categoryId, p.categories[0].categoryId);
    EXPECT_EQ(p.channels[3].categoryId, p.categories[2].categoryId);
    EXPECT_EQ(p.channels[4].categoryId, std::nullopt);
    EXPECT_EQ(p.channels[5].categoryId, std::nullopt);
    EXPECT_EQ(p.channels[6].categoryId, p.categories[3].categoryId);
    EXPECT_NE(p.categories[0].categoryId, p.categories[3].categoryId);
}

// Locks are stored by category identity: a provider that adds or reorders groups must never
// move a lock onto another group, nor free a locked one.
TEST(M3uParser, CategoryIdentitiesFollowTheGroupName)
{
    const auto before = M3uParser::parse(QByteArray("#EXTINF:-1 group-title=\"Kids\",1\nhttp://h/1\n"
                                                    "#EXTINF:-1 group-title=\"Adult\",2\nhttp://h/2\n"));
    const auto after = M3uParser::parse(QByteArray("#EXTINF:-1 group-title=\"News\",0\nhttp://h/0\n"
                                                   "#EXTINF:-1 group-title=\"Adult\",2\nhttp://h/2\n"
                                                   "#EXTINF:-1 group-title=\"Kids\",1\nhttp://h/1\n"));
    auto idOf = [](const M3uPlaylist& p, const char* name) {
        for (const auto& c : p.categories)
            if (c.categoryName == QLatin1String(name))
                return c.categoryId;
        return QString();
    };
    EXPECT_EQ(idOf(before, "Adult"), idOf(after, "Adult"));
    EXPECT_EQ(idOf(before, "Kids"), idOf(after, "Kids"));
    EXPECT_NE(idOf(after, "News"), idOf(before, "Kids"));
    EXPECT_NE(idOf(after, "News"), idOf(before, "Adult"));
    EXPECT_EQ(idOf(after, "Adult"), M3uParser::categoryIdFor(QStringLiteral("Adult")));
    EXPECT_TRUE(idOf(after, "Adult").startsWith(QLatin1Char('g')));
    // Distinct names, distinct identities.
    QSet<QString> ids;
    for (int i = 0; i < 5000; ++i)
        ids.insert(M3uParser::categoryIdFor(QStringLiteral("Group %1").arg(i)));
    EXPECT_EQ(ids.size(), 5000);
}

// The texts of a playlist are read into shared blocks: each must still behave as a text of its
// own, outlive the playlist, and never change another when it is changed.
TEST(M3uParser, TextsOfChannelsStandOnTheirOwn)
{
    QByteArray text = "#EXTM3U\n";
    for (int i = 0; i < 3000; ++i)
        text += "#EXTINF:-1 tvg-id=\"id" + QByteArray::number(i) + "\" tvg-logo=\"http://l.example/" + QByteArray::number(i)
            + ".png\",Name \xC3\xA9 " + QByteArray::number(i) + "\nhttp://h.example/live/u/p/" + QByteArray::number(i) + ".ts\n";
    QString name, next, address;
    std::optional<QString> logo;
    {
        auto p = std::make_unique<M3uPlaylist>(M3uParser::parse(text));
        ASSERT_EQ(p->channels.size(), 3000u);
        name = p->channels[1500].name;
        next = p->channels[1501].name;
        logo = p->channels[2999].streamIcon;
        address = p->channels[0].streamId;
        EXPECT_EQ(p->channels[0].url, address);
        // Changing one in place leaves its neighbours as they were.
        p->channels[1500].name.append(QStringLiteral(" and more"));
        p->channels[1500].name[0] = QLatin1Char('n');
        EXPECT_EQ(p->channels[1500].name, QString::fromUtf8("name \xC3\xA9 1500 and more"));
        EXPECT_EQ(p->channels[1501].name, QString::fromUtf8("Name \xC3\xA9 1501"));
        EXPECT_EQ(p->channels[1499].epgChannelId, "id1499");
    }
    // The playlist is gone; what was taken from it still reads, and still changes on its own.
    EXPECT_EQ(name, QString::fromUtf8("Name \xC3\xA9 1500"));
    EXPECT_EQ(next, QString::fromUtf8("Name \xC3\xA9 1501"));
    EXPECT_EQ(logo, "http://l.example/2999.png");
    EXPECT_EQ(address, "http://h.example/live/u/p/0.ts");
    EXPECT_EQ(QString::fromUtf16(reinterpret_cast<const char16_t*>(address.utf16())), address); // ends with a 0
    name.append(QStringLiteral("!"));
    name.squeeze();
    next.replace(0, 4, QStringLiteral("Title"));
    EXPECT_EQ(name, QString::fromUtf8("Name \xC3\xA9 1500!"));
    EXPECT_EQ(next, QString::fromUtf8("Title \xC3\xA9 1501"));
}

// Titles, identities and addresses decode exactly as QString::fromUtf8 decodes them, well formed
// or not: every length of sequence, long runs of ASCII around them, and each kind of malformed
// sequence (the replacement characters must come out as Qt makes them).
TEST(M3uParser, TextsDecodeAsQtDecodesThem)
{
    const QByteArray run(37, 'a');
    const QByteArray pieces[] = {
        "plain", "\xC3\xA9t\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x93\xBA", "\xEF\xBF\xBD", "\xC2\xA0",
        "\xC0\xAF", "\xE0\x80\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xF8\x88\x80\x80\x80", "\xC3",
        "\xE2\x82", "\x80", "\xBF\xBF", "\xEF\xBF\xBE", "\xEF\xB7\x90", "\xFF", "\xC3(",
    };
    QByteArray text = "#EXTM3U\n";
    QList<QByteArray> titles;
    for (const QByteArray& piece : pieces) {
        for (const QByteArray& title : {piece + " x", "x " + piece + " x", run + piece + run + " x", "x " + piece + run + piece}) {
            titles << title;
            text += "#EXTINF:-1 tvg-id=\"" + title + "\"," + title + "\nhttp://h.example/" + title + "\n";
        }
    }
    const auto p = M3uParser::parse(text);
    ASSERT_EQ(p.channels.size(), size_t(titles.size()));
    for (qsizetype i = 0; i < titles.size(); ++i) {
        SCOPED_TRACE(titles[i].toHex().toStdString());
        const Channel& c = p.channels[size_t(i)];
        EXPECT_EQ(c.name, QString::fromUtf8(titles[i]).trimmed());
        EXPECT_EQ(c.epgChannelId, QString::fromUtf8(titles[i]).trimmed());
        EXPECT_EQ(c.streamId, QString::fromUtf8("http://h.example/" + titles[i]).trimmed());
    }
}

TEST(M3uParser, HostileTextNeverBreaksTheReader)
{
    const QByteArray noise = test::noiseBytes(12345, 200'000);
    const QByteArray samples[] = {
        noise,
        "#EXTINF" + QByteArray(100'000, '"') + ",\n" + QByteArray(50'000, '=') + "\n",
        "#EXTINF:-1 " + QByteArray(100'000, 'a') + "=\n\xff\xfe\xfd\nhttp://h/\xc3\n",
        QByteArray(10'000, '\r') + "#EXTM3U x-tvg-url=\"\n",
        "#EXTGRP:\n#EXTINF\n#EXTINF:\n,\n#\n",
    };
    for (const QByteArray& s : samples) {
        const auto p = M3uParser::parse(s);
        for (const auto& c : p.channels)
            EXPECT_TRUE(M3uParser::isStreamAddress(QUrl(*c.url)));
        (void)M3uParser::looksLikeM3u(s);
    }
    // Malformed bytes read as replacement characters.
    const auto p = M3uParser::parse(QByteArray("#EXTINF:-1,Bad \xff name\nhttp://h/a\n"));
    ASSERT_EQ(p.channels.size(), 1u);
    EXPECT_EQ(p.channels[0].name, QString::fromUtf8("Bad \xEF\xBF\xBD name"));
}

// Addresses are mostly read by copying an earlier address of the same scheme and authority, and
// common logo addresses skip the URL parse. Whatever the form, the result must be what reading
// each address whole gives: the same address, the same verdict, the same kept logo.
TEST(M3uParser, AddressesReadAsWholeAddressesWould)
{
    const char* const authorities[] = {
        "http://provider.example:8080", "HTTP://Provider.Example", "https://user:pa%20ss@h.example:443", "http://u@h",
        "rtmp://10.0.0.1:1935", "udp://@239.0.0.1:1234", "rtp://[::1]:5004", "http://[fe80::1%25eth0]",
        "http://xn--mnchen-3ya.example", "http://münchen.example", "http://h:99999", "http://h:", "http://h:8a",
        "http://a..b", "http://-a.example", "http://h%2Eexample", "http://%zz", "http://", "ftp://h", "file://",
        "htt p://h", "1http://h", "Rtsp://h.example", "http://h_x.example", "http://1.2.3.4.5",
    };
    const char* const rests[] = {
        "", "/", "/live/u/p/1.ts", "/a b/%41%zz/é.ts", "?token=a%2Bb&x=1", "/x?", "/x?q#frag", "#only",
        "/x/./../y.m3u8", "//double/slash", "/x?a=b?c=d", "/%E2%82%AC/\\^|{}`", "/x\t y",
    };
    QByteArray text = "#EXTM3U\n";
    QStringList lines;
    for (const char* a : authorities) {
        for (const char* r : rests) {
            const QByteArray line = QByteArray(a) + r;
            lines << QString::fromUtf8(line).trimmed();
            text += "#EXTINF:-1," + line + "\n" + line + "\n";
        }
    }
    const auto p = M3uParser::parse(text);
    qsizetype next = 0;
    int unusable = 0;
    for (const QString& line : lines) {
        SCOPED_TRACE(line.toStdString());
        const QUrl whole(line);
        if (!M3uParser::isStreamAddress(whole)) {
            ++unusable;
            continue;
        }
        ASSERT_LT(size_t(next), p.channels.size());
        const Channel& c = p.channels[size_t(next++)];
        EXPECT_EQ(c.streamId, line);
        EXPECT_EQ(c.url, line);
    }
    EXPECT_EQ(size_t(next), p.channels.size());
    EXPECT_EQ(p.unusable, unusable);
    EXPECT_GT(p.channels.size(), 100u);
    EXPECT_GT(unusable, 50);

    // Logos: every form against the model's own cleaning.
    const char* const logoHosts[] = {
        "http://img.example", "HTTPS://IMG.example:8443", "http://a-b.c-d.example", "http://-a.example",
        "http://a-.example", "http://ab--cd.example", "http://xn--mnchen-3ya.example", "http://xn--zzz.example",
        "http://1.2.3.4", "http://1.2.3", "http://999.1.1.1", "http://123.example", "http://example.123",
        "http://localhost", "http://a..b", "http://.a.example", "http://a.example.", "http://h_x.example",
        "http://u:p@img.example", "http://img.example:0", "http://img.example:65535", "http://img.example:65536",
        "http://img.example:", "http://img.example:123456", "http://münchen.example", "http://[::1]",
        "http://" "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa.example",  // 63
        "http://" "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa.example", // 64
        "ftp://img.example", "http:/img.example", "http:img.example", "file://img.example", "http://",
    };
    const char* const logoRests[] = {
        "", "/", "/p/1.png", "?s=1", "/a%20b.png", "/a%2.png", "/a%zz.png", "/a b.png", "/a\\b.png",
        "/a^b|c{d}`e.png", "/a[b].png", "/é.png", "/a.png#x", "/~!$&'()*+,;=:@/x.png?q=/?", "/a\x7f.png", "@x",
    };
    QByteArray logos = "#EXTM3U\n";
    QList<std::optional<QString>> expected;
    for (const char* h : logoHosts) {
        for (const char* r : logoRests) {
            for (const char* pad : {"", " "}) {
                const QByteArray logo = QByteArray(pad) + h + r + pad;
                logos += "#EXTINF:-1 tvg-logo=\"" + logo + "\",L\nhttp://h/" + QByteArray::number(expected.size()) + "\n";
                const QString t = QString::fromUtf8(logo).trimmed();
                expected << cleanUrl(t.isEmpty() ? std::nullopt : std::optional<QString>(t));
            }
        }
    }
    const auto withLogos = M3uParser::parse(logos);
    ASSERT_EQ(withLogos.channels.size(), size_t(expected.size()));
    int kept = 0;
    for (qsizetype i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(withLogos.channels[size_t(i)].streamId.toStdString());
        EXPECT_EQ(withLogos.channels[size_t(i)].streamIcon, expected[i]);
        kept += expected[i] ? 1 : 0;
    }
    EXPECT_GT(kept, 100);
    EXPECT_GT(expected.size() - kept, 100);
}

// One playlist of awkward entries reads the same whatever its line ends, and its fields follow
// the plain rules: the address whole, its title or a name from the address, the cleaned logo.
TEST(M3uParser, AwkwardPlaylistReadsTheSameWithAnyLineEnds)
{
    QByteArray lf = "\xEF\xBB\xBF#EXTM3U url-tvg=\"http://g/x.xml\"\n";
    const char* const entries[] = {
        "#EXTINF:-1 tvg-id=\"a\" group-title=\"News, World\" tvg-logo=\"http://l/a.png\",A, \"quoted\" title",
        "#EXTINF:-1 tvg-name=\"From tvg-name\" group-title=\"News, World\"",
        "#EXTINF:-1 group-title=G,",
        "#EXTINF:-1 tvg-logo=\"HTTP://L.example:81/x%20y.png?s=1\" tvg-id= \"b\" ,\xEF\xBB\xBFTitle",
        "#EXTINF:-1 group-title=\"\xC3\xA9t\xC3\xA9\",\xC2\xA0Wide\xE3\x80\x80",
        "#EXTINF:-1 tvg-logo=\"file:///etc/passwd\",File logo",
        "#EXTINF:-1,Lost",
    };
    const char* const addresses[] = {
        "http://provider.example:8080/live/u/p/1.ts", "HTTP://PROVIDER.example:8080/live/u/p/2.ts?x=1",
        "rtmp://u:p@provider.example/app/3", "http://provider.example:8080", "udp://@239.0.0.1:1234",
        "http://provider.example:8080/live/u/p/6.ts#frag", "channel.ts",
    };
    for (int round = 0; round < 3; ++round) {
        for (size_t i = 0; i < std::size(entries); ++i)
            lf += QByteArray(entries[i]) + "\n" + (round == 1 && i == 2 ? "\n#EXTGRP:Late\n" : "") + addresses[i] + "\n";
        lf += "javascript://h/alert(1)\nhttp://provider.example:8080/bare/x.m3u8\n";
    }
    QByteArray crlf = lf, cr = lf, mixed;
    crlf.replace("\n", "\r\n");
    cr.replace("\n", "\r");
    const QList<QByteArray> lines = lf.split('\n');
    for (qsizetype i = 0; i < lines.size(); ++i)
        mixed += lines[i] + (i % 3 == 0 ? "\r\n" : i % 3 == 1 ? "\r" : "\n");

    const auto reference = M3uParser::parse(lf);
    ASSERT_EQ(reference.channels.size(), 21u);
    EXPECT_EQ(reference.unusable, 3);
    EXPECT_EQ(reference.epgUrl, QUrl(QStringLiteral("http://g/x.xml")));
    for (const Channel& c : reference.channels) {
        SCOPED_TRACE(c.streamId.toStdString());
        EXPECT_EQ(c.url, c.streamId);
    }
    EXPECT_EQ(reference.channels[0].name, "A, \"quoted\" title");
    EXPECT_EQ(reference.channels[1].name, "From tvg-name");
    EXPECT_EQ(reference.channels[2].name, "3");
    EXPECT_EQ(reference.channels[3].name, "Title");
    EXPECT_EQ(reference.channels[3].streamIcon, "HTTP://L.example:81/x%20y.png?s=1");
    EXPECT_EQ(reference.channels[3].epgChannelId, "b");
    EXPECT_EQ(reference.channels[4].name, "Wide");
    EXPECT_EQ(reference.channels[5].streamIcon, std::nullopt);
    EXPECT_EQ(QUrl(*reference.channels[5].url).fragment(), "frag");
    EXPECT_EQ(reference.channels[6].name, "x");
    ASSERT_EQ(reference.categories.size(), 4u);
    EXPECT_EQ(reference.categories[2].categoryName, QString::fromUtf8("\xC3\xA9t\xC3\xA9"));
    EXPECT_EQ(reference.categories[3].categoryName, "Late");
    for (const QByteArray& text : {crlf, cr, mixed}) {
        const auto p = M3uParser::parse(text);
        EXPECT_EQ(p.channels, reference.channels);
        EXPECT_EQ(p.categories, reference.categories);
        EXPECT_EQ(p.epgUrl, reference.epgUrl);
        EXPECT_EQ(p.unusable, reference.unusable);
    }
}

// Forms met in playlists that people publish.
TEST(M3uParser, RealPlaylistForms)
{
    struct Case {
        const char* what;
        QByteArray text;
        std::vector<const char*> guides;
        const char* address;
        std::optional<const char*> group;
        std::optional<const char*> userAgent;
        std::optional<const char*> referer;
    };
    const QByteArray entry = "#EXTINF:-1 group-title=\"News\",A\nhttp://h/a.ts\n";
    const Case cases[] = {
        {"one guide", "#EXTM3U x-tvg-url=\"http://g/1.xml\"\n" + entry, {"http://g/1.xml"}, "http://h/a.ts", "News", {}, {}},
        {"a list of guides", "#EXTM3U x-tvg-url=\"http://g/1.xml, https://g/2.xml.gz,http://g/3.xml\"\n" + entry,
         {"http://g/1.xml", "https://g/2.xml.gz", "http://g/3.xml"}, "http://h/a.ts", "News", {}, {}},
        {"a list under url-tvg, one of them local", "#EXTM3U url-tvg=\"file:///etc/x.xml,http://g/2.xml\"\n" + entry,
         {"http://g/2.xml"}, "http://h/a.ts", "News", {}, {}},
        {"a comma inside one address", "#EXTM3U x-tvg-url=\"http://g/epg.php?ids=1,2\"\n" + entry, {"http://g/epg.php?ids=1,2"},
         "http://h/a.ts", "News", {}, {}},
        {"three byte order marks", "\xEF\xBB\xBF\xEF\xBB\xBF\xEF\xBB\xBF#EXTM3U\n" + entry, {}, "http://h/a.ts", "News", {}, {}},
        {"no blank after the duration", "#EXTM3U\n#EXTINF:-1group-title=\"Sport\" tvg-id=\"s.1\",A\nhttp://h/a.ts\n", {},
         "http://h/a.ts", "Sport", {}, {}},
        {"a duration with a fraction and no blank", "#EXTM3U\n#EXTINF:12.5group-title=\"Films\",A\nhttp://h/a.ts\n", {},
         "http://h/a.ts", "Films", {}, {}},
        {"headers after a bar", "#EXTM3U\n#EXTINF:-1,A\nhttp://h/a.ts|User-Agent=Box/2.0 (Linux)|Referer=http://site.example/\n", {},
         "http://h/a.ts", {}, "Box/2.0 (Linux)", "http://site.example/"},
        {"headers joined by & and percent-encoded", "#EXTM3U\n#EXTINF:-1,A\nhttp://h/a.m3u8?t=1|user-agent=Box%2F2.0&referrer=http%3A%2F%2Fs.example%2F\n",
         {}, "http://h/a.m3u8?t=1", {}, "Box/2.0", "http://s.example/"},
        {"other headers after a bar are left out", "#EXTM3U\n#EXTINF:-1,A\nhttp://h/a.ts|Origin=http://o.example|X-Forwarded-For=1.2.3.4\n", {},
         "http://h/a.ts", {}, {}, {}},
        {"player options after the entry line",
         "#EXTM3U\n#EXTINF:-1 group-title=\"News\",A\n#EXTVLCOPT:http-user-agent=Box/2.0 (Linux)\n"
         "#EXTVLCOPT:http-referrer=http://site.example/\nhttp://h/a.ts\n",
         {}, "http://h/a.ts", "News", "Box/2.0 (Linux)", "http://site.example/"},
        {"player options before the entry line, a bar's header over one of them",
         "#EXTM3U\n#extvlcopt:HTTP-USER-AGENT=\"Old/1\"\r\n#EXTVLCOPT:http-referer=http://r.example/\r\n#EXTINF:-1,A\r\n"
         "http://h/a.ts|User-Agent=New/2\r\n",
         {}, "http://h/a.ts", {}, "New/2", "http://r.example/"},
        {"other player options are left out", "#EXTM3U\n#EXTINF:-1,A\n#EXTVLCOPT:network-caching=1000\n#EXTVLCOPT:http-user-agent=\nhttp://h/a.ts\n",
         {}, "http://h/a.ts", {}, {}, {}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        EXPECT_TRUE(M3uParser::looksLikeM3u(k.text));
        const M3uPlaylist p = M3uParser::parse(k.text);
        std::vector<QUrl> guides;
        for (const char* g : k.guides)
            guides.emplace_back(QString::fromLatin1(g));
        EXPECT_EQ(p.epgUrls, guides);
        EXPECT_EQ(p.epgUrl, guides.empty() ? std::nullopt : std::optional<QUrl>(guides.front()));
        ASSERT_EQ(p.channels.size(), 1u);
        const Channel& c = p.channels[0];
        EXPECT_EQ(c.streamId, QString::fromLatin1(k.address));
        EXPECT_EQ(c.url, QString::fromLatin1(k.address));
        EXPECT_EQ(c.name, QStringLiteral("A"));
        if (k.group) {
            ASSERT_EQ(p.categories.size(), 1u);
            EXPECT_EQ(p.categories[0].categoryName, QString::fromLatin1(*k.group));
            EXPECT_EQ(c.categoryId, p.categories[0].categoryId);
        } else {
            EXPECT_TRUE(p.categories.empty());
        }
        EXPECT_EQ(c.userAgent, k.userAgent ? std::optional<QString>(QString::fromLatin1(*k.userAgent)) : std::nullopt);
        EXPECT_EQ(c.referer, k.referer ? std::optional<QString>(QString::fromLatin1(*k.referer)) : std::nullopt);
        // The headers go with the stored channel.
        EXPECT_EQ(Channel::fromJson(boost::json::value(c.toJson())), c);
    }
    // Player options belong to one entry: the next starts without them.
    const M3uPlaylist two = M3uParser::parse(QByteArray("#EXTM3U\n#EXTINF:-1,A\n#EXTVLCOPT:http-user-agent=Box/2\n"
                                                        "http://h/a.ts\n#EXTINF:-1,B\nhttp://h/b.ts\n"));
    ASSERT_EQ(two.channels.size(), 2u);
    EXPECT_EQ(two.channels[0].userAgent, QStringLiteral("Box/2"));
    EXPECT_EQ(two.channels[1].userAgent, std::nullopt);
}
