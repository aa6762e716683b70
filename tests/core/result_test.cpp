/*
 * Tests Result, which holds either a value or a Failure, and the Failure type itself. guard() runs
 * a task and turns what it throws into an Err, logging errors that are not already a Failure; map,
 * fold and valueOr then work on the outcome. The Failure tests pin the texts, keys and parameters
 * the factories give, since the key and the message are separate and either may be changed without
 * the other.
 */
#include "async_test.h"
#include "core/result.h"

#include <gtest/gtest.h>
#include <stdexcept>

using namespace tavrin;

namespace {

// Counts entries logged since it was made. It uses the revision because the ring stops growing at
// 500 entries while the revision goes on.
struct LogCapture {
    LogCapture() : before(int(log().entries().size())), rev(log().revision()) {}
    int added() const { return log().revision() - rev; }
    int before;
    int rev;
};

// The co_return is never reached but makes this a coroutine. Without it the throw would happen at
// the call, before there is a task to await.
QCoro::Task<int> throwsFailure() { throw Failures::network(QStringLiteral("boom")); co_return 0; }
QCoro::Task<int> throwsFileError() { throw std::runtime_error("disk on fire"); co_return 0; }
QCoro::Task<int> gives(int v) { co_return v; }

} // namespace

TEST(ResultGuard, ThrownFailurePassesThroughUnloggedOtherErrorsAreLoggedAndMapped)
{
    LogCapture cap;
    // The mapper storageFailureOf is not used for a thrown Failure: the network kind and its text
    // come back as they were.
    auto r = test::await(Result<int>::guard([] { return throwsFailure(); }, QStringLiteral("label"), storageFailureOf));
    ASSERT_TRUE(r.isErr());
    EXPECT_EQ(r.failure(), Failures::network(QStringLiteral("boom")));
    EXPECT_EQ(cap.added(), 0);

    auto r2 = test::await(Result<int>::guard([] { return throwsFileError(); }, QStringLiteral("store.write:k"), storageFailureOf));
    ASSERT_TRUE(r2.isErr());
    EXPECT_EQ(r2.failure().kind, FailureKind::storage);
    EXPECT_EQ(r2.failure().cause, QStringLiteral("disk on fire"));
    // The count runs from the start of the test, so 1 also confirms that the first call logged
    // nothing. It must hold before back() is taken as the entry of this call.
    ASSERT_EQ(cap.added(), 1);
    const auto last = log().entries().back();
    EXPECT_EQ(last.level, LogLevel::error);
    EXPECT_EQ(last.tag, QStringLiteral("store.write:k"));
    EXPECT_EQ(last.error, QStringLiteral("disk on fire"));

    auto r3 = test::await(Result<int>::guard([] { return gives(7); }, QStringLiteral("x"), storageFailureOf));
    ASSERT_TRUE(r3.isOk());
    EXPECT_EQ(r3.value(), 7);
}

TEST(Result, MapFoldValueOrAndText)
{
    // valueOr() looks through both layers: an Ok that holds an empty optional gives the fallback
    // 5, just as an Err would.
    Result<std::optional<int>> empty = Ok{std::optional<int>()};
    EXPECT_EQ(empty.valueOr(5), 5);
    Result<std::optional<int>> three = Ok{std::optional<int>(3)};
    EXPECT_EQ(three.valueOr(5), 3);
    Result<int> failed = Err{Failures::storage()};
    EXPECT_EQ(failed.valueOr(9), 9);

    bool called = false;
    // On an Err the function is not called and the failure is handed on. On an Ok it may change
    // the type, as two lines below, where 4 becomes the text "8".
    auto mapped = failed.map([&](int v) { called = true; return v * 2; });
    EXPECT_FALSE(called);
    ASSERT_TRUE(mapped.isErr());
    EXPECT_EQ(mapped.failure(), Failures::storage());
    EXPECT_EQ(Result<int>(Ok{4}).map([](int v) { return QString::number(v * 2); }).value(), QStringLiteral("8"));

    EXPECT_EQ(failed.fold([](int) { return 1; }, [](const Failure&) { return 2; }), 2);
    EXPECT_EQ(Result<int>(Ok{4}).toString(), QStringLiteral("Ok(4)"));
    EXPECT_EQ(failed.toString(), QStringLiteral("Err(Failure(storage): Could not read or write local data.)"));
}

TEST(Failure, RetryableKindsAndTextForm)
{
    // A new try is not offered for auth, storage and notFound; the other kinds in the table allow
    // it.
    const std::pair<FailureKind, bool> table[] = {
        {FailureKind::network, true}, {FailureKind::timeout, true},     {FailureKind::auth, false},
        {FailureKind::blocked, true}, {FailureKind::badResponse, true}, {FailureKind::server, true},
        {FailureKind::playback, true}, {FailureKind::storage, false},   {FailureKind::notFound, false},
        {FailureKind::unknown, true},
    };
    for (const auto& [kind, retry] : table)
        EXPECT_EQ(Failure(kind, QStringLiteral("m")).isRetryable(), retry) << failureKindName(kind).toStdString();

    // The status stands beside the kind in the text form and is also kept as a text parameter.
    // Without a status the kind stands alone.
    EXPECT_EQ(Failures::server(503).toString(), QStringLiteral("Failure(server 503): The server reported an error (503)."));
    EXPECT_EQ(Failures::server(503).param(QStringLiteral("status")), QStringLiteral("503"));
    EXPECT_EQ(Failures::storage().toString(), QStringLiteral("Failure(storage): Could not read or write local data."));
}

TEST(Failure, CopyWithKeepsOrReplacesTheKey)
{
    const Failure f = Failures::badResponse();
    // Only the message is given, so the old key stays and the two no longer say the same. A caller
    // that wants a matching key must pass it as well, as below.
    const Failure kept = f.copyWith(QStringLiteral("other words"));
    EXPECT_EQ(kept.message, QStringLiteral("other words"));
    EXPECT_EQ(kept.messageKey, QStringLiteral("failure.badResponse.body"));
    const Failure replaced = f.copyWith(QStringLiteral("html"), QStringLiteral("failure.badResponse.html"));
    EXPECT_EQ(replaced.messageKey, QStringLiteral("failure.badResponse.html"));
    EXPECT_EQ(replaced.kind, f.kind);
}

TEST(Failure, FactoriesGiveTheirKeysAndParameters)
{
    // An empty name selects the wording without a blocker and leaves out "who". With a name it
    // follows "host", and the indexes below rely on that order.
    const Failure anon = Failures::blocked(std::nullopt, QStringLiteral("panel.example"));
    EXPECT_EQ(anon.messageKey, QStringLiteral("failure.blocked.body"));
    ASSERT_EQ(anon.params.size(), 1);
    EXPECT_EQ(anon.params[0].first, QStringLiteral("host"));
    EXPECT_EQ(anon.message, QStringLiteral("Something between this device and panel.example blocked the connection before the sign-in reached the server."));

    const Failure named = Failures::blocked(QStringLiteral("Avast"), QStringLiteral("panel.example"));
    EXPECT_EQ(named.messageKey, QStringLiteral("failure.blocked.bodyBy"));
    ASSERT_EQ(named.params.size(), 2);
    EXPECT_EQ(named.params[0].first, QStringLiteral("host"));
    EXPECT_EQ(named.params[1].first, QStringLiteral("who"));
    EXPECT_EQ(named.message, QStringLiteral("Avast blocked the connection to panel.example before the sign-in reached the server."));

    EXPECT_EQ(Failures::auth().messageKey, QStringLiteral("failure.auth.body"));
    // A text passed to auth() becomes the message and the key is dropped, so the standard wording
    // cannot stand in for it.
    EXPECT_FALSE(Failures::auth(QStringLiteral("Banned")).messageKey.has_value());
    EXPECT_EQ(Failures::auth(QStringLiteral("Banned")).message, QStringLiteral("Banned"));
    // The subject is built into the sentence, and here too there is no key.
    EXPECT_EQ(Failures::notFound(QStringLiteral("That film")).message, QStringLiteral("That film could not be found."));
    EXPECT_FALSE(Failures::notFound(QStringLiteral("x")).messageKey.has_value());
    EXPECT_EQ(Failures::notAPlaylist().kind, FailureKind::badResponse);
    EXPECT_EQ(Failures::closed().kind, FailureKind::unknown);
    EXPECT_EQ(Failures::expired().messageKey, QStringLiteral("failure.auth.expired"));
    EXPECT_EQ(Failures::notXtream().messageKey, QStringLiteral("failure.badResponse.notXtream"));
}

TEST(Failure, CauseTextIsRedacted)
{
    const Failure f = Failures::network(QStringLiteral("Error transferring http://h:80/player_api.php?username=bob&password=secret - server replied"));
    // Also proves that the cause is kept: dropping it whole would hide the credentials too, but
    // would lose the reason for the failure.
    ASSERT_TRUE(f.cause.has_value());
    EXPECT_FALSE(f.cause->contains(QStringLiteral("secret")));
    EXPECT_FALSE(f.cause->contains(QStringLiteral("bob")));
}
