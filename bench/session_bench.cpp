// From `use` to `ready` for a profile on the loopback test panel with 5,000 channels, 100,000
// films and 20,000 series: the first use over an empty store and a later use over stored lists,
// with the time of each wait of the use (from the session's step trace) and, after `ready`, the
// time until the three lists are in hand (what the first screens wait for next).
//
// The credentials are kept in memory: the keychain is not what is measured here.

#include "data/repo/catalog_repository.h"
#include "data/repo/profile_repository.h"
#include "data/store/secret_store.h"
#include "state/session.h"
#include "panel_bench.h"
#include "test_panel.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <map>

using namespace tavrin;
using namespace tavrin::test;

namespace {

TestPanel& panel() { return bench::panelWith(5000, 100000, 20000); }

using bench::runTask;
using bench::runUntil;

// One session over a folder, with the times of its trace events in milliseconds from the start
// of the use.
struct Run {
    std::unique_ptr<Session> session;
    std::vector<std::pair<QString, double>> marks;
    QElapsedTimer clock;
    double readyAt = -1;
    double listsAt = -1;

    Run(const QString& folder, std::shared_ptr<SecretStore> secrets)
    {
        SessionOptions options;
        options.appSupportFolder = folder;
        options.secrets = [secrets] { return secrets; };
        options.trace = [this](const QString& event) {
            if (event == QLatin1String("use:teardown"))
                clock.start();
            if (clock.isValid() && readyAt < 0 && event.startsWith(QLatin1String("use:")))
                marks.emplace_back(event, clock.nsecsElapsed() / 1e6);
        };
        session = std::make_unique<Session>(options);
        QObject::connect(session.get(), &Session::phaseChanged, [this] {
            if (session->phase() == SessionPhase::ready && readyAt < 0)
                readyAt = clock.nsecsElapsed() / 1e6;
        });
    }

    void loadLists()
    {
        CatalogRepository& catalog = session->catalog();
        int left = 3;
        auto one = [](auto task, int* n) -> QCoro::Task<void> {
            auto result = co_await std::move(task);
            if (result.isErr())
                qFatal("list failed: %s", qPrintable(result.failure().toString()));
            --*n;
        };
        QCoro::Task<void> a = one(catalog.channels(), &left);
        QCoro::Task<void> b = one(catalog.movies(), &left);
        QCoro::Task<void> c = one(catalog.series(), &left);
        runUntil([&] { return left == 0; });
        listsAt = clock.nsecsElapsed() / 1e6;
    }

    void finish()
    {
        session->dispose();
        session->waitForFinalWrites();
        session.reset();
        // Parts go on the event loop.
        QElapsedTimer settle;
        settle.start();
        while (settle.elapsed() < 100)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }

    // Milliseconds from each step's start to the next mark.
    std::map<QString, double> steps() const
    {
        std::map<QString, double> out;
        for (size_t i = 0; i < marks.size(); ++i) {
            const double end = i + 1 < marks.size() ? marks[i + 1].second : readyAt;
            out[marks[i].first.section(QLatin1Char(':'), 1)] += end - marks[i].second;
        }
        return out;
    }
};

Profile benchProfile()
{
    Profile p;
    p.id = QStringLiteral("benchprofile");
    p.name = QStringLiteral("Bench");
    p.baseUrl = QUrl(panel().baseUrl());
    p.username = QStringLiteral("u");
    p.password = QStringLiteral("p");
    return p;
}

void report(benchmark::State& state, const std::vector<Run*>& runs)
{
    std::map<QString, double> sums;
    double lists = 0;
    for (const Run* r : runs) {
        for (const auto& [step, ms] : r->steps())
            sums[step] += ms;
        lists += r->listsAt - r->readyAt;
    }
    for (const auto& [step, ms] : sums)
        state.counters[(step + QStringLiteral("_ms")).toStdString()] = ms / double(runs.size());
    state.counters["lists_after_ready_ms"] = lists / double(runs.size());
}

// arg 0: first use over an empty store; 1: a later use over the lists the first one stored.
void BM_UseToReady(benchmark::State& state)
{
    const bool stored = state.range(0) == 1;
    auto secrets = std::make_shared<bench::MemorySecrets>();
    std::vector<std::unique_ptr<Run>> measured;
    for (auto _ : state) {
        QTemporaryDir dir;
        const Profile profile = benchProfile();
        if (stored) {
            Run first(dir.path(), secrets);
            runTask(first.session->start());
            runTask(first.session->profiles().save(profile));
            runTask(first.session->use(profile));
            first.loadLists();
            first.finish();
            // The later launch: start() finds the active profile and uses it.
            auto run = std::make_unique<Run>(dir.path(), secrets);
            runTask(run->session->start());
            if (run->readyAt < 0)
                state.SkipWithError("not ready");
            state.SetIterationTime(run->readyAt / 1000.0);
            run->loadLists();
            run->finish();
            measured.push_back(std::move(run));
        } else {
            auto run = std::make_unique<Run>(dir.path(), secrets);
            runTask(run->session->start());
            runTask(run->session->profiles().save(profile));
            runTask(run->session->use(profile));
            if (run->readyAt < 0)
                state.SkipWithError("not ready");
            state.SetIterationTime(run->readyAt / 1000.0);
            run->loadLists();
            run->finish();
            measured.push_back(std::move(run));
        }
    }
    std::vector<Run*> runs;
    for (auto& r : measured)
        runs.push_back(r.get());
    report(state, runs);
}
BENCHMARK(BM_UseToReady)->Arg(0)->Arg(1)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
