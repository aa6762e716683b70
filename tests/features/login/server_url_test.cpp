// Reading server addresses as users type or paste them, and the short form they are shown in.
#include "features/login/server_url.h"

#include <gtest/gtest.h>

using namespace tavrin;

namespace {

// One address as entered and what parsing must make of it. An absent credential means its key is
// not in the query, while an empty string means the key is there without a value.
struct ParseCase {
    const char* input;
    const char* base; // nullptr: nothing
    std::optional<QString> username;
    std::optional<QString> password;
    const char* described;
};

// Together the rows give the rules: http when no scheme is named, the port always written out,
// user info and fragment dropped, and the last of repeated query keys taken. In "/a/x.PHP/b//c/"
// the .php segment goes whatever its case, as do empty segments, which leaves "/a/b/c".
const ParseCase kCases[] = {
    {"HTTPS://Example.com", "https://example.com:443", {}, {}, "example.com"},
    {"example.com:8080", "http://example.com:8080", {}, {}, "example.com:8080"},
    {"  example.com  ", "http://example.com:80", {}, {}, "example.com"},
    {"http://panel.tv:8000/player_api.php?username=alice&password=s3cret", "http://panel.tv:8000", QStringLiteral("alice"),
     QStringLiteral("s3cret"), "panel.tv:8000"},
    {"https://host.tv/iptv/get.php/", "https://host.tv:443/iptv", {}, {}, "host.tv/iptv"},
    {"http://host.tv/a/x.PHP/b//c/", "http://host.tv:80/a/b/c", {}, {}, "host.tv/a/b/c"},
    {"http://h.tv/?username=a&username=b&password=p+q%20r", "http://h.tv:80", QStringLiteral("b"), QStringLiteral("p q r"), "h.tv"},
    {"http://h.tv/?username=only", "http://h.tv:80", QStringLiteral("only"), {}, "h.tv"},
    {"http://h.tv/?username=&password=x", "http://h.tv:80", QString(), QStringLiteral("x"), "h.tv"},
    {"http://u:p@h.tv:81/x#frag", "http://h.tv:81/x", {}, {}, "h.tv:81/x"},
    {"https://h.tv:80", "https://h.tv:80", {}, {}, "h.tv:80"},
    {"http://h.tv:443", "http://h.tv:443", {}, {}, "h.tv:443"},
    {"http://[2001:db8::1]:8080/live", "http://[2001:db8::1]:8080/live", {}, {}, "[2001:db8::1]:8080/live"},
    {"https://[::1]", "https://[::1]:443", {}, {}, "[::1]"},
    {"[fe80::2]", "http://[fe80::2]:80", {}, {}, "[fe80::2]"},
    {"ftp://files.example.com", nullptr, {}, {}, nullptr},
    {":8080", nullptr, {}, {}, nullptr},
    {"http://:8080/x", nullptr, {}, {}, nullptr},
    {"   ", nullptr, {}, {}, nullptr},
    {"http://exa mple.com", nullptr, {}, {}, nullptr},
};

} // namespace

TEST(ServerUrl, ParsesAndDescribesAndReadsItsEditableTextBack)
{
    for (const ParseCase& c : kCases) {
        // Names the input in every failure below, since all rows share the same lines.
        SCOPED_TRACE(c.input);
        const auto parsed = ServerUrl::parse(QString::fromUtf8(c.input));
        if (!c.base) {
            EXPECT_FALSE(parsed.has_value()) << parsed->baseUrl.toString().toStdString();
            continue;
        }
        ASSERT_TRUE(parsed.has_value());
        EXPECT_EQ(parsed->baseUrl.toString(QUrl::FullyEncoded).toStdString(), c.base);
        EXPECT_EQ(parsed->username, c.username);
        EXPECT_EQ(parsed->password, c.password);
        // Both parts must be there and not empty. The rows with only a username or with an empty
        // one still return what they found, but do not count as having credentials.
        EXPECT_EQ(parsed->hasCredentials(), c.username && c.password && !c.username->isEmpty() && !c.password->isEmpty());
        EXPECT_EQ(ServerUrl::describe(parsed->baseUrl).toStdString(), c.described);
        EXPECT_FALSE(parsed->baseUrl.hasQuery());
        EXPECT_TRUE(parsed->baseUrl.userInfo().isEmpty());

        const QString editable = ServerUrl::editable(parsed->baseUrl);
        EXPECT_EQ(editable.startsWith(QLatin1String("https://")), parsed->baseUrl.scheme() == QLatin1String("https"));
        const auto again = ServerUrl::parse(editable);
        ASSERT_TRUE(again.has_value()) << editable.toStdString();
        // Opening a saved address in the form and saving it unchanged must give the same address.
        EXPECT_EQ(again->baseUrl, parsed->baseUrl) << editable.toStdString();
    }
}

TEST(ServerUrl, DescribeLeavesOutOnlyTheSchemesOwnDefaultPortAndNeverShowsCredentials)
{
    EXPECT_EQ(ServerUrl::describe(QUrl(QStringLiteral("http://h.tv"))), QStringLiteral("h.tv"));
    EXPECT_EQ(ServerUrl::describe(QUrl(QStringLiteral("https://h.tv:443/p"))), QStringLiteral("h.tv/p"));
    // Port 8443 is not the default of https and stays, while user info and query are both left
    // out.
    EXPECT_EQ(ServerUrl::describe(QUrl(QStringLiteral("https://user:pw@h.tv:8443/p?password=pw"))), QStringLiteral("h.tv:8443/p"));
}

TEST(ServerUrl, AnM3uAddressIsEditedWholeQueryIncluded)
{
    const QUrl address(QStringLiteral("http://h.tv:8080/get.php?username=a&password=b&type=m3u_plus"));
    // Unlike a server address, the link keeps its scheme, port and query, since shortening it
    // would lose the credentials and the type.
    EXPECT_EQ(ServerUrl::editable(address, PlaylistKind::m3u), address.toString(QUrl::FullyEncoded));
}
