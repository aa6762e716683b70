// tavrin-test-panel: a stand-in Xtream Codes panel on 127.0.0.1 that runs until it is stopped.
// Its first line on standard output is "listening on http://127.0.0.1:PORT".

#include "test_panel.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <cstdio>

using namespace tavrin::test;

namespace {

// One table serves the help text, the lookup of --fault and the message about an unknown name, so
// a fault added here appears in all three.
const std::pair<const char*, PanelFault> kFaults[] = {
    {"wrong-credentials", PanelFault::wrongCredentials}, {"expired", PanelFault::expired},
    {"unauthorized", PanelFault::unauthorized},         {"forbidden", PanelFault::forbidden},
    {"block-page-401", PanelFault::blockPage401},       {"block-page-403", PanelFault::blockPage403},
    {"not-found", PanelFault::notFound},                {"server-error", PanelFault::serverError},
    {"html-page", PanelFault::htmlPage},                {"truncated-json", PanelFault::truncatedJson},
    {"malformed-json", PanelFault::malformedJson},      {"slow", PanelFault::slow},
    {"stall", PanelFault::stall},                       {"trickle", PanelFault::trickle},
    {"drop", PanelFault::drop},
    {"drop-mid-body", PanelFault::dropMidBody},         {"not-xtream", PanelFault::notXtream},
};

// Reads an option as a whole number of 0 or more. A value such as -1, 4x or one too big for an int
// ends the program with status 2. The fallback is used when the option is not given, even if the
// parser has a default, so the two have to be kept equal for the help text to be right.
int number(const QCommandLineParser& p, const QString& name, int fallback)
{
    if (!p.isSet(name))
        return fallback;
    bool ok = false;
    const int v = p.value(name).toInt(&ok);
    if (!ok || v < 0) {
        std::fprintf(stderr, "--%s wants a whole number, got %s\n", qPrintable(name), qPrintable(p.value(name)));
        std::exit(2);
    }
    return v;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tavrin-test-panel"));

    QString faultNames;
    for (const auto& f : kFaults)
        faultNames += QLatin1String(f.first) + QLatin1Char(' ');

    QCommandLineParser p;
    p.setApplicationDescription(QStringLiteral("A stand-in Xtream Codes panel on 127.0.0.1."));
    p.addHelpOption();
    // An option without a value name, such as demo or no-clips, is a plain switch. clips has no
    // default here, because the folder used in its place is worked out further down.
    p.addOptions({
        {QStringLiteral("port"), QStringLiteral("Port to listen on (0 picks a free one)."), QStringLiteral("N"), QStringLiteral("0")},
        {QStringLiteral("user"), QStringLiteral("Username."), QStringLiteral("U"), QStringLiteral("user")},
        {QStringLiteral("password"), QStringLiteral("Password."), QStringLiteral("P"), QStringLiteral("pass")},
        {QStringLiteral("live"), QStringLiteral("Number of live channels."), QStringLiteral("N"), QStringLiteral("40")},
        {QStringLiteral("movies"), QStringLiteral("Number of films."), QStringLiteral("N"), QStringLiteral("20")},
        {QStringLiteral("series"), QStringLiteral("Number of series."), QStringLiteral("N"), QStringLiteral("8")},
        {QStringLiteral("max-connections"), QStringLiteral("Connections the account allows."), QStringLiteral("N"), QStringLiteral("2")},
        {QStringLiteral("clips"), QStringLiteral("Folder of clips (clip.ts, clip.mp4, hls/); made with ffmpeg when missing."), QStringLiteral("DIR")},
        {QStringLiteral("no-clips"), QStringLiteral("Serve filler bytes instead of ffmpeg clips.")},
        {QStringLiteral("fault"), QStringLiteral("Switch a fault on, optionally for one action: NAME or NAME@ACTION "
                                                 "(ACTION: auth, an action name, stream). Names: ") + faultNames,
         QStringLiteral("FAULT")},
        {QStringLiteral("demo"), QStringLiteral("The demo catalogue: a picture of its own for every logo and poster.")},
        {QStringLiteral("slow-ms"), QStringLiteral("Delay of the slow fault in ms."), QStringLiteral("N"), QStringLiteral("1500")},
        {QStringLiteral("endless-live"), QStringLiteral("Live channels as endless streams: the clip looped, its clock running on.")},
        {QStringLiteral("film-seconds"), QStringLiteral("Films, episodes and catch-up from a clip this long (made with ffmpeg when missing)."),
         QStringLiteral("N"), QStringLiteral("0")},
    });
    // Ends the program itself after --help or on an unknown option, so the code below sees a
    // command line that was parsed.
    p.process(app);

    PanelOptions options;
    options.user = p.value(QStringLiteral("user"));
    options.password = p.value(QStringLiteral("password"));
    options.live = number(p, QStringLiteral("live"), 40);
    options.movies = number(p, QStringLiteral("movies"), 20);
    options.series = number(p, QStringLiteral("series"), 8);
    options.maxConnections = number(p, QStringLiteral("max-connections"), 2);
    options.demoArtwork = p.isSet(QStringLiteral("demo"));
    options.endlessLive = p.isSet(QStringLiteral("endless-live"));
    options.filmSeconds = number(p, QStringLiteral("film-seconds"), 0);

    // With --no-clips this whole block is skipped: ffmpeg is not needed and clipsDir keeps its
    // default.
    if (!p.isSet(QStringLiteral("no-clips"))) {
        const QString dir = p.isSet(QStringLiteral("clips")) ? p.value(QStringLiteral("clips"))
                                                             : QDir::temp().filePath(QStringLiteral("tavrin-test-panel-clips"));
        // These two files stand for the whole set; if either is missing, the clips are made. Later
        // runs with the same folder find them and start without that step.
        if (!QFileInfo::exists(dir + QStringLiteral("/clip.ts")) || !QFileInfo::exists(dir + QStringLiteral("/hls/index.m3u8"))) {
            QString error;
            if (!TestPanel::generateClips(dir, &error)) {
                std::fprintf(stderr, "could not make clips in %s: %s\n", qPrintable(dir), qPrintable(error));
                return 1;
            }
        }
        // The length is part of what names the file, so a run with another --film-seconds looks
        // for another clip instead of taking one of the wrong length. At 0, the default, no film
        // clip is made.
        if (options.filmSeconds > 0 && !QFileInfo::exists(QDir(dir).filePath(TestPanel::filmClipName(options.filmSeconds, QStringLiteral("ts"))))) {
            QString error;
            if (!TestPanel::generateFilmClip(dir, options.filmSeconds, &error)) {
                std::fprintf(stderr, "could not make the film clip in %s: %s\n", qPrintable(dir), qPrintable(error));
                return 1;
            }
        }
        options.clipsDir = dir;
    }

    // The delay and the faults are set before listen, so that they hold from the first request on.
    TestPanel panel(options);
    panel.slowMs = number(p, QStringLiteral("slow-ms"), 1500);
    // The option may be repeated, and each value is taken in turn. slow@auth gives the name slow
    // and the scope auth; slow alone gives the scope *, which stands for no single action.
    // Everything after the first @ belongs to the scope, which is passed on as given.
    for (const QString& spec : p.values(QStringLiteral("fault"))) {
        const QString name = spec.section(QLatin1Char('@'), 0, 0);
        const QString scope = spec.contains(QLatin1Char('@')) ? spec.section(QLatin1Char('@'), 1) : QStringLiteral("*");
        bool known = false;
        for (const auto& f : kFaults)
            if (name == QLatin1String(f.first)) {
                panel.setFault(f.second, scope);
                known = true;
            }
        // Status 2 means a mistake in the options, as for a bad number; 1 is returned when clips
        // cannot be made or the port cannot be used.
        if (!known) {
            std::fprintf(stderr, "unknown fault %s; known: %s\n", qPrintable(name), qPrintable(faultNames));
            return 2;
        }
    }

    const int port = number(p, QStringLiteral("port"), 0);
    // The range is checked before the cast, which would turn 65536 into 0 and so into a free port
    // nobody asked for. The || keeps listen from being called with such a number.
    if (port > 65535 || !panel.listen(quint16(port))) {
        std::fprintf(stderr, "cannot listen on 127.0.0.1:%d\n", port);
        return 1;
    }
    // Printed once listen has succeeded: with port 0 the real port is not known earlier, and a
    // program that reads this line may connect at once.
    std::printf("listening on %s\n", qPrintable(panel.baseUrl()));
    // Output to a pipe is buffered, so without the flush a program waiting for the line would not
    // get it while exec runs.
    std::fflush(stdout);
    return app.exec();
}
