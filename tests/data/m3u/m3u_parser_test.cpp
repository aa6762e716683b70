// The playlist reader: lines, attributes, titles, groups, names from addresses, unusable entries
// and addresses that must never reach the player.

#include "data/m3u/m3u_parser.h"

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
        {"file:///etc/passwd", false},
        {"file://localhost/home/user/.ssh/id_rsa", false},
        {"/var/lib/video.ts", false},
        {"smb://server/share/a.ts", false},
        {"qrc:/a.ts", false},
        {"data:text/plain,hello", false},
        {"javascript://h/alert(1)", false},
        {"http://", false},
        {"ftp://h/a.ts", false},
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

TEST(M3uParser, HostileTextNeverBreaksTheReader)
{
    QByteArray noise;
    quint32 x = 12345;
    for (int i = 0; i < 200'000; ++i) {
        x = x * 1103515245u + 12345u;
        noise.append(char(x >> 16));
    }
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
            EXPECT_TRUE(M3uParser::isStreamAddress(*c.url));
        (void)M3uParser::looksLikeM3u(s);
    }
    // Malformed bytes read as replacement characters.
    const auto p = M3uParser::parse(QByteArray("#EXTINF:-1,Bad \xff name\nhttp://h/a\n"));
    ASSERT_EQ(p.channels.size(), 1u);
    EXPECT_EQ(p.channels[0].name, QString::fromUtf8("Bad \xEF\xBF\xBD name"));
}
