// The search page over 300,000 titles on the loopback test panel (100,000 each of channels,
// films and series): from a settled query to every lane's results, the first query of a page
// with the indexes cold (the lists downloaded and parsed, the indexes written and opened) and
// with the index files already on disk, then later queries on the open page; and the time of one
// `find` per lane at two, three and five characters.
//
// The page's debounce runs on a clock of its own that the benchmark moves; the session runs on
// the real one. The credentials are kept in memory: the keychain is not what is measured here.

#include "data/repo/catalog_repository.h"
#include "data/repo/profile_repository.h"
#include "features/search/search_state.h"
#include "l10n/app_text.h"
#include "manual_clock.h"
#include "state/session.h"
#include "panel_bench.h"
#include "test_panel.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

using namespace tavrin;
using namespace tavrin::test;

namespace {

constexpr int kPerKind = 100'000;

TestPanel& panel() { return bench::panelWith(kPerKind, kPerKind, kPerKind); }

using bench::runTask;
using bench::runUntil;

// One ready session on a folder of its own, for the whole program.
struct Ready {
    QTemporaryDir dir;
    std::shared_ptr<bench::MemorySecrets> secrets = std::make_shared<bench::MemorySecrets>();
    std::unique_ptr<Session> session;
    AppText text;

    Ready()
    {
        SessionOptions options;
        options.appSupportFolder = dir.path();
        options.secrets = [s = secrets] { return s; };
        session = std::make_unique<Session>(options);
        runTask(session->start());
        Profile p;
        p.id = QStringLiteral("searchbench");
        p.name = QStringLiteral("Bench");
        p.baseUrl = QUrl(panel().baseUrl());
        p.username = QStringLiteral("u");
        p.password = QStringLiteral("p");
        runTask(session->profiles().save(p));
        runTask(session->use(p));
        if (session->phase() != SessionPhase::ready)
            qFatal("the bench session is not ready");
    }
};

Ready& ready()
{
    static Ready* r = new Ready;
    return *r;
}

bool idle(const SearchScreenState& page)
{
    for (SearchLane* lane : page.lanes())
        if (lane->waiting() || lane->opening())
            return false;
    return true;
}

// Types the query, lets it settle and waits for every lane's results; milliseconds from the
// settling to the results.
double settle(SearchScreenState& page, ManualClock& clock, const QString& query)
{
    page._onChanged(query);
    QElapsedTimer t;
    t.start();
    clock.advance(SearchScreenState::debounceMs);
    runUntil([&] { return idle(page); });
    const double ms = t.nsecsElapsed() / 1e6;
    for (SearchLane* lane : page.lanes())
        if (lane->hasFailure())
            qFatal("a lane failed: %s", qPrintable(lane->failure()->toString()));
    return ms;
}

// arg 0: the indexes cold (no list and no index on disk); 1: the index files on disk, opened by
// this page's first query.
void BM_FirstQuery(benchmark::State& state)
{
    Ready& r = ready();
    const bool warm = state.range(0) == 1;
    int found = 0;
    for (auto _ : state) {
        if (!warm)
            runTask(r.session->catalog().clearCache());
        else {
            // The indexes stand on disk once one page has opened them.
            ManualClock clock;
            SearchScreenState opener(*r.session, r.text, clock);
            settle(opener, clock, QStringLiteral("10"));
        }
        ManualClock clock;
        SearchScreenState page(*r.session, r.text, clock);
        state.SetIterationTime(settle(page, clock, QStringLiteral("Film 12")) / 1000.0);
        found = 0;
        for (SearchLane* lane : page.lanes())
            found += lane->resultCount();
    }
    state.counters["results"] = found;
    state.SetLabel(warm ? "index files on disk" : "cold: lists and indexes built");
}
BENCHMARK(BM_FirstQuery)->Arg(0)->Arg(1)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

// Later queries on an open page: settled text to the three lanes' results.
void BM_LaterQuery(benchmark::State& state)
{
    Ready& r = ready();
    ManualClock clock;
    SearchScreenState page(*r.session, r.text, clock);
    settle(page, clock, QStringLiteral("10"));
    static const QString queries[] = {QStringLiteral("12"), QStringLiteral("Series 4"), QStringLiteral("zqxw")};
    const QString& query = queries[state.range(0)];
    int found = 0;
    for (auto _ : state) {
        page._onChanged(QString());
        clock.advance(SearchScreenState::debounceMs);
        state.SetIterationTime(settle(page, clock, query) / 1000.0);
        found = 0;
        for (SearchLane* lane : page.lanes())
            found += lane->resultCount();
    }
    state.counters["results"] = found;
    state.SetLabel(query.toStdString());
}
BENCHMARK(BM_LaterQuery)->DenseRange(0, 2)->UseManualTime()->Unit(benchmark::kMillisecond);

// One find per lane over its 100,000 titles: arg 0 the kind (live, films, series), arg 1 the
// query: two, three and five characters that start words ("12", "123", "12345"), and the same
// lengths matching nothing ("zq", "zqx", "zqxwv": a scan of every title).
void BM_Find(benchmark::State& state)
{
    Ready& r = ready();
    static const QString queries[] = {QStringLiteral("12"), QStringLiteral("123"), QStringLiteral("12345"),
                                      QStringLiteral("zq"), QStringLiteral("zqx"), QStringLiteral("zqxwv")};
    const QString& query = queries[state.range(1)];
    ManualClock clock;
    SearchScreenState page(*r.session, r.text, clock);
    settle(page, clock, QStringLiteral("10"));
    SearchLane* lane = page.lanes()[size_t(state.range(0))];
    for (auto _ : state)
        lane->search(query, *r.session);
    state.counters["results"] = lane->resultCount();
    state.SetLabel((lane->kindName() + QStringLiteral(" \"") + query + QLatin1Char('"')).toStdString());
}
BENCHMARK(BM_Find)->ArgsProduct({{0, 1, 2}, {0, 1, 2, 3, 4, 5}})->Unit(benchmark::kMicrosecond);

} // namespace
