/*
 * Runs redact() over a table and compares whole strings, so it proves both that names and
 * passwords become *** and that the rest stays as it was.
 */
#include "core/redact.h"

#include <gtest/gtest.h>

using namespace tavrin;

TEST(Redact, CleansEveryCredentialShape)
{
    // In stream paths the two segments after the type are masked, while the stream number stays.
    // The name and password before an @ become one *** together.
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"http://h:8080/live/alice/pw/123.ts", "http://h:8080/live/***/***/123.ts"},
        {"http://h/movie/alice/pw/9.mkv", "http://h/movie/***/***/9.mkv"},
        {"http://h/series/alice/pw/77.mp4", "http://h/series/***/***/77.mp4"},
        {"http://h/timeshift/alice/pw/60/2024-01-01:10-00/5.ts", "http://h/timeshift/***/***/60/2024-01-01:10-00/5.ts"},
        {"http://h/player_api.php?username=alice&password=pw&action=x",
         "http://h/player_api.php?username=***&password=***&action=x"},
        {"https://alice:pw@list.example/get.php", "https://***@list.example/get.php"},
        {"Error transferring http://h/live/a/b/1.m3u8 - server replied: Forbidden",
         "Error transferring http://h/live/***/***/1.m3u8 - server replied: Forbidden"},
        {"nothing secret here", "nothing secret here"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(redact(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
}
