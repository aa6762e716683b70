/*
 * Checks how the body of a refused request becomes a Failure. readStart() collects the beginning
 * of the body through a StartReader, looksLikeWebPage() decides whether the text is a page, and
 * blockerIn() looks for the name of a known blocker in it. refusal() shows the outcome of these
 * rules: a page gives a blocked failure, with or without a name, and other text an auth failure.
 */
#include "async_test.h"
#include "core/refusal.h"

#include <gtest/gtest.h>
#include <stdexcept>

using namespace tavrin;
using namespace tavrin::test;

namespace {

struct BlockerCase {
    const char* body;
    // Empty when no blocker may be found.
    std::optional<const char*> name;
};

// Yields count blocks of size bytes, block 0 filled with 'a', block 1 with 'b' and so on, so the
// result shows where its bytes came from. pulled counts the blocks really asked for. With
// failAfter set, it throws in place of the block with that index; the default -1 never throws.
QCoro::AsyncGenerator<QByteArray> chunks(int count, int size, int* pulled, int failAfter = -1)
{
    for (int i = 0; i < count; ++i) {
        if (failAfter >= 0 && i >= failAfter)
            throw std::runtime_error("connection reset");
        ++*pulled;
        co_yield QByteArray(size, char('a' + i));
    }
}

} // namespace

TEST(Refusal, BlockerNamesFollowTheTableAndStartAWord)
{
    // A name must start a word but may run on: "eset32" counts, "preset" and "xavast" do not. With
    // two names the order of the table decides, not the text, so "Kaspersky and ESET" gives ESET.
    // Names that are also ordinary words or letters need more beside them: "Panda" or "AVG" alone
    // gives nothing, "Panda Security" and "AVG AntiVirus" do.
    const BlockerCase cases[] = {
        {"<html>Blocked by ESET Smart Security</html>", "ESET"},
        {"<html>Kaspersky and ESET both</html>", "ESET"},
        {"<html>ESET's web control</html>", "ESET"},
        {"<html>eset32 filter</html>", "ESET"},
        {"<html>NortonLifeLock Safe Web</html>", "Norton"},
        {"<html>sophosxl.net lookup</html>", "Sophos"},
        {"<html>McAfeeWebAdvisor</html>", "McAfee"},
        {"<html>xavast</html>", std::nullopt},
        {"<html>Connection reset by peer</html>", std::nullopt},
        {"<html>Choose a preset; Resetting...</html>", std::nullopt},
        {"<html>reset by Kaspersky Internet Security</html>", "Kaspersky"},
        {"<html>AVG AntiVirus blocked it</html>", "AVG"},
        {"<html>avgs are high</html>", std::nullopt},
        {"<html>the AVG\n</html>", std::nullopt},
        {"<html>Protected by Trend Micro</html>", "Trend Micro"},
        {"<html>g data</html>", "G DATA"},
        {"<html>F-Secure SAFE</html>", "F-Secure"},
        {"<html>Windows Defender SmartScreen</html>", "Microsoft Defender"},
        {"<html>SmartScreen filter</html>", "Microsoft Defender SmartScreen"},
        {"<html>Panda Security</html>", "Panda"},
        {"<html>Panda</html>", std::nullopt},
        {"<html>This site is blocked by Cisco Umbrella</html>", "Cisco Umbrella"},
        {"<html>NextDNS</html>", "NextDNS"},
        {"<html>fortiguard-web-filter</html>", "FortiGuard"},
        {"<html>Access denied</html>", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto got = blockerIn(QString::fromUtf8(c.body));
        // The message in the else branch dereferences got, which is fine because it is evaluated
        // only when the check fails, that is when got holds a value.
        if (c.name)
            EXPECT_EQ(got, QString::fromUtf8(*c.name)) << c.body;
        else
            EXPECT_FALSE(got.has_value()) << c.body << " gave " << got->toStdString();
    }
}

TEST(Refusal, WebPageOrNot)
{
    // After leading white space a "<" is enough, whatever follows. Otherwise an html tag in any
    // case must appear near the start.
    EXPECT_TRUE(looksLikeWebPage(QStringLiteral("  \n\t<not a tag")));
    EXPECT_TRUE(looksLikeWebPage(QStringLiteral("Error page <HTML><body>x</body></HTML>")));
    EXPECT_FALSE(looksLikeWebPage(QString(600, QLatin1Char('x')) + QStringLiteral("<html>")));
    // The 512 characters are counted after the leading white space.
    EXPECT_TRUE(looksLikeWebPage(QString(100, QLatin1Char(' ')) + QString(450, QLatin1Char('x')) + QStringLiteral("<html>")));
    // 508 characters and the six of the tag make 514, so the tag is cut at 512 and does not count.
    EXPECT_FALSE(looksLikeWebPage(QString(100, QLatin1Char(' ')) + QString(508, QLatin1Char('x')) + QStringLiteral("<html>")));
    EXPECT_FALSE(looksLikeWebPage(QStringLiteral("{\"error\":\"denied\"}")));
    EXPECT_FALSE(looksLikeWebPage(QStringLiteral("Forbidden")));
    EXPECT_FALSE(looksLikeWebPage(QString()));
}

TEST(Refusal, FailureForTheBody)
{
    const QUrl address(QStringLiteral("http://panel.example:8080/player_api.php?username=u&password=p"));

    // Text that is no page, even an empty body, is taken as a refused sign-in.
    for (const char* body : {"Forbidden", "{\"user_info\":{\"auth\":0}}", ""}) {
        const Failure f = refusal(QString::fromUtf8(body), address);
        EXPECT_EQ(f.kind, FailureKind::auth) << body;
        EXPECT_EQ(f.messageKey, QStringLiteral("failure.auth.body"));
    }

    // Leading "<" makes this a page although it has no html tag. With no known name in it, "who"
    // is left out and only the host is given, without port or query.
    const Failure anonymous = refusal(QStringLiteral("   <p>blocked</p>"), address);
    EXPECT_EQ(anonymous.kind, FailureKind::blocked);
    EXPECT_EQ(anonymous.messageKey, QStringLiteral("failure.blocked.body"));
    EXPECT_EQ(anonymous.param(QStringLiteral("host")), QStringLiteral("panel.example"));
    EXPECT_FALSE(anonymous.param(QStringLiteral("who")));

    const Failure named = refusal(QStringLiteral("<html>Bitdefender blocked this page</html>"), address);
    EXPECT_EQ(named.messageKey, QStringLiteral("failure.blocked.bodyBy"));
    EXPECT_EQ(named.param(QStringLiteral("who")), QStringLiteral("Bitdefender"));
    EXPECT_EQ(named.param(QStringLiteral("host")), QStringLiteral("panel.example"));
    EXPECT_TRUE(named.isRetryable());
}

TEST(Refusal, ReadStartStopsAfterTheBoundAndSurvivesErrors)
{
    int pulled = 0;
    // One block of 40,000 bytes is below the bound, so a second is asked for; that passes it and
    // the third is never pulled. The second block is kept whole, hence 80,000 characters ending in
    // 'b'.
    const QString text = await(readStart(chunks(5, 40000, &pulled)));
    EXPECT_EQ(pulled, 2);
    EXPECT_EQ(text.size(), 80000);
    EXPECT_EQ(text.at(79999), QLatin1Char('b'));

    pulled = 0;
    // The error comes in place of the second block. It does not reach the caller, who gets the 100
    // bytes read before it.
    const QString broken = await(readStart(chunks(5, 100, &pulled, 1)));
    EXPECT_EQ(broken, QString(100, QLatin1Char('a')));

    StartReader reader;
    EXPECT_TRUE(reader.add("\xff\xfe ok"));
    EXPECT_EQ(reader.text(), QStringLiteral("\uFFFD\uFFFD ok"));
    // The first block had 5 bytes, so this fills the reader to exactly the limit and it still asks
    // for more. "xy" passes the limit and is kept, but "z" is dropped, which leaves limit + 2.
    EXPECT_TRUE(reader.add(QByteArray(StartReader::limit - 5, 'x')));
    EXPECT_FALSE(reader.add("xy"));
    EXPECT_FALSE(reader.add("z"));
    EXPECT_EQ(reader.bytes().size(), StartReader::limit + 2);
}
