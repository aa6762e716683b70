#include "async_test.h"
#include "data/http_client.h"
#include "loopback_server.h"
#include "manual_clock.h"

#include <gtest/gtest.h>

using namespace tavrin;
using namespace tavrin::test;

class HttpClientTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(server.listen()); }
    LoopbackServer server;
    ManualClock clock;
};

TEST_F(HttpClientTest, WholeBodyWithStatusAndHeaders)
{
    server.route("/a", [](const LoopbackRequest& r) {
        EXPECT_EQ(r.header("X-Test"), "yes");
        return LoopbackReply::json("{\"ok\":1}").withHeader("X-Reply", "1");
    });
    HttpClient http(clock);
    HttpRequest req{server.url("/a")};
    req.headers.emplaceBack("X-Test", "yes");
    auto r = await(http.get(req));
    ASSERT_TRUE(r.isOk()) << r.toString().toStdString();
    EXPECT_EQ(r.value().status, 200);
    EXPECT_EQ(r.value().body, "{\"ok\":1}");
    EXPECT_EQ(r.value().header("x-reply"), "1");
}

TEST_F(HttpClientTest, ErrorStatusesAreAnswersNotFailures)
{
    for (int status : {401, 403, 404, 500, 503}) {
        server.route("/s", [status](const LoopbackRequest&) { return LoopbackReply::text(status, "nope"); });
        HttpClient http(clock);
        auto r = await(http.get(HttpRequest{server.url("/s")}));
        ASSERT_TRUE(r.isOk()) << status << r.toString().toStdString();
        EXPECT_EQ(r.value().status, status);
        EXPECT_EQ(r.value().body, "nope");
    }
}
