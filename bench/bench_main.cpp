// Benchmarks run with a Qt application object, like the tests.
#include <QCoreApplication>
#ifdef TAVRIN_BENCH_GUI
#include <QGuiApplication>
#endif
#include <benchmark/benchmark.h>
#include <clocale>

int main(int argc, char** argv)
{
#ifdef TAVRIN_BENCH_GUI
    // Programs that show a window (under scripts/test-env.sh).
    QGuiApplication app(argc, argv);
#else
    QCoreApplication app(argc, argv);
#endif
    std::setlocale(LC_NUMERIC, "C");
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
