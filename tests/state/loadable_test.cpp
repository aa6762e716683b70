// The loadable value with a loader whose answers the test releases one by one, and the caption
// of its loading view.
#include "async_test.h"
#include "core/async.h"
#include "l10n/app_text.h"
#include "state/loadable.h"

#include <gtest/gtest.h>

using namespace tavrin;
using namespace tavrin::test;

namespace {

// A loader whose calls wait until the test answers them, in any order.
class HeldLoader {
public:
    // One load in progress. The waiting coroutine and the calls list share it, so a test can still
    // read forceRefresh after the load has ended.
    struct Call {
        bool forceRefresh = false;
        OneShot answered;
        std::optional<Result<int>> answer;
    };

    // The loader keeps a pointer to this object, so the object has to outlive the loads that use
    // it. The work sits in a static coroutine that takes the pointer as a parameter: parameters
    // are copied into the coroutine's frame, while a coroutine lambda would look for its captures
    // in the lambda object after a suspension.
    Loadable<int>::Loader loader()
    {
        return [this](bool forceRefresh) -> QCoro::Task<Result<int>> { return _call(this, forceRefresh); };
    }
    // The answer is stored before the wait is completed, since _call reads it without a check once
    // it resumes. Calls are numbered from 0 in the order the loads began; a number not yet reached
    // throws from at().
    void answer(size_t i, Result<int> result)
    {
        calls.at(i)->answer.emplace(std::move(result));
        calls.at(i)->answered.complete();
    }

    std::vector<std::shared_ptr<Call>> calls;

private:
    static QCoro::Task<Result<int>> _call(HeldLoader* self, bool forceRefresh)
    {
        auto call = std::make_shared<Call>();
        call->forceRefresh = forceRefresh;
        self->calls.push_back(call);
        co_await call->answered;
        co_return *call->answer;
    }
};

struct Seen {
    bool loading;
    std::optional<int> value;
    std::optional<FailureKind> error;
    bool operator==(const Seen&) const = default;
};

class LoadableTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Takes a snapshot at each notification, so a test can check the order of the states and
        // not just the last one. The failure is reduced to its kind to keep snapshots comparable.
        QObject::connect(&loadable, &LoadableBase::changed, [this] {
            seen.push_back({loadable.loading(), loadable.value(),
                            loadable.error() ? std::optional<FailureKind>(loadable.error()->kind) : std::nullopt});
        });
    }
    // The condition never holds, so this runs the event loop for its full time. That gives an
    // unwanted effect the chance to show itself.
    void settle() { spinUntil([] { return false; }, 20); }

    HeldLoader held;
    // Declared after held, whose loader it calls, so it is destroyed first.
    Loadable<int> loadable{held.loader()};
    std::vector<Seen> seen;
};

} // namespace

TEST_F(LoadableTest, FirstLoadEndingLastIsDropped)
{
    EXPECT_FALSE(loadable.loading());
    EXPECT_TRUE(held.calls.empty()); // nothing loads before load()
    loadable.startLoad(false);
    loadable.startLoad(false);
    ASSERT_EQ(held.calls.size(), 2u);
    held.answer(1, Ok{2});
    settle();
    EXPECT_EQ(loadable.value(), 2);
    EXPECT_FALSE(loadable.loading());
    const size_t notified = seen.size();
    held.answer(0, Ok{1});
    settle();
    EXPECT_EQ(loadable.value(), 2);
    EXPECT_EQ(seen.size(), notified); // dropped without a notification
    // Two notifications come from the two starts and one from the answer 2. The late answer 1
    // would have been a fourth.
    EXPECT_EQ(seen, (std::vector<Seen>{{true, {}, {}}, {true, {}, {}}, {false, 2, {}}}));
}

TEST_F(LoadableTest, LoadingStaysUntilTheLastLoadEnds)
{
    loadable.startLoad(false);
    loadable.startLoad(false);
    held.answer(0, Ok{1});
    settle();
    // The answer 1 belongs to a superseded load: it is not shown, and it does not end the loading
    // state, which now waits for the second load.
    EXPECT_TRUE(loadable.loading());
    EXPECT_FALSE(loadable.value().has_value());
    held.answer(1, Err{Failures::network()});
    settle();
    EXPECT_FALSE(loadable.loading());
    EXPECT_EQ(loadable.error()->kind, FailureKind::network);
}

TEST_F(LoadableTest, RetryClearsTheFailureAtOnceAndForcesTheLoader)
{
    loadable.startLoad(false);
    held.answer(0, Err{Failures::server(503)});
    settle();
    ASSERT_TRUE(loadable.hasError());
    EXPECT_FALSE(held.calls[0]->forceRefresh);
    EXPECT_FALSE(loadable.errorVariant().isNull());

    loadable.retry();
    // Before the loader answers: progress, not the old failure.
    EXPECT_TRUE(loadable.loading());
    EXPECT_FALSE(loadable.hasError());
    EXPECT_TRUE(loadable.errorVariant().isNull());
    ASSERT_EQ(held.calls.size(), 2u);
    EXPECT_TRUE(held.calls[1]->forceRefresh);
    held.answer(1, Ok{7});
    settle();
    EXPECT_EQ(loadable.value(), 7);
    EXPECT_FALSE(loadable.hasError());

    // A load that is not forced keeps the failure shown while it runs.
    loadable.startLoad(false);
    held.answer(2, Err{Failures::timeout()});
    settle();
    loadable.startLoad(false);
    EXPECT_TRUE(loadable.hasError());
    held.answer(3, Ok{8});
    settle();
    EXPECT_FALSE(loadable.hasError());
}

TEST_F(LoadableTest, FailedReloadKeepsTheValueBesideTheFailure)
{
    loadable.startLoad(false);
    held.answer(0, Ok{5});
    settle();
    loadable.startLoad(true);
    held.answer(1, Err{Failures::network()});
    settle();
    EXPECT_EQ(loadable.value(), 5);
    ASSERT_TRUE(loadable.error().has_value());
    EXPECT_EQ(loadable.error()->kind, FailureKind::network);
    EXPECT_FALSE(loadable.loading());
    EXPECT_EQ(seen.back(), (Seen{false, 5, FailureKind::network}));
}

TEST_F(LoadableTest, LoadEndingAfterDisposeChangesNothing)
{
    loadable.startLoad(false);
    const size_t notified = seen.size();
    loadable.dispose();
    held.answer(0, Ok{3});
    settle();
    EXPECT_FALSE(loadable.value().has_value());
    EXPECT_TRUE(loadable.loading()); // as it was: nothing changes after dispose
    EXPECT_EQ(seen.size(), notified);
    // A start after dispose does not reach the loader: the count of calls stays at 1.
    loadable.startLoad(false);
    EXPECT_EQ(held.calls.size(), 1u);
}

TEST_F(LoadableTest, LoaderThatThrowsEndsAsAFailure)
{
    Loadable<int> throwing([](bool) -> QCoro::Task<Result<int>> {
        throw std::runtime_error("broken loader");
        // Not reached, but the co_return makes the lambda a coroutine, so the exception is kept in
        // the task and comes out where the loader is awaited, not from the call itself.
        co_return Ok{0};
    });
    await(throwing.load());
    EXPECT_FALSE(throwing.loading());
    ASSERT_TRUE(throwing.error().has_value());
    EXPECT_EQ(throwing.error()->kind, FailureKind::unknown);
}

TEST(LoadProgressCaptionTest, CaptionFollowsTheListLoad)
{
    const AppText text;
    const QString caption = QStringLiteral("Films");
    struct Row {
        const char* name;
        std::optional<CatalogLoadProgress> progress;
        QString expected;
    };
    // In the third row 3 * 1048576 + 524288 bytes are 3.5 times 1048576, shown as 3.5 MB; the
    // known total is not shown. While reading, a count of 0 gives the plain caption.
    const std::vector<Row> rows{
        {"no progress", std::nullopt, caption},
        {"download starting", CatalogLoadProgress{true, 0, std::nullopt, 0}, QStringLiteral("Downloading… 0.0 MB")},
        {"downloading", CatalogLoadProgress{true, 3 * 1048576 + 524288, 10 * 1048576, 0}, QStringLiteral("Downloading… 3.5 MB")},
        {"reading, none yet", CatalogLoadProgress{false, 0, std::nullopt, 0}, caption},
        {"reading", CatalogLoadProgress{false, 0, std::nullopt, 12000}, QStringLiteral("Reading 12000 items…")},
    };
    for (const Row& r : rows)
        EXPECT_EQ(describeLoadProgress(text, r.progress, caption), r.expected) << r.name;
}
