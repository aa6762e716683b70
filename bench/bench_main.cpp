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
    // Programs that show a window (under scripts/test-env.sh); without a display their other
    // cases still run, off screen.
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
        && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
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
