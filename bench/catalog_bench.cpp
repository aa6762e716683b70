// Reading catalogue lists: a provider's full list from its gzip file to items in hand with the
// compact copy and the search index written (first launch after a download), the same list read
// back from its compact copy (later launches), and search queries over 300,000 titles.
// The lists are generated, shaped like real panel answers, and the same on every run.

#include "core/gzip.h"
#include "data/models/catalog_models.h"
#include "data/models/compact_record.h"
#include "data/repo/list_parser.h"
#include "data/repo/search_index.h"
#include "lcg.h"

#include <QDir>
#include <cstdio>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

using namespace tavrin;

namespace {

// Times three uses of a catalogue list: parsing it from its gzip file, reading it back from the
// compact copy, and searching an index. titleOf, liveList and filmList make JSON text from fixed
// seeds, and Lists writes it to a temporary folder once. jobFor describes a parse and parseBench
// times it for either item type. Reading back needs the copy that a derived parse leaves beside
// the source, so BM_ReadCompact makes it if it is absent. The search case builds an index of its
// own.
const char* const kWords[] = {"the", "return", "of", "night", "city", "lost", "king", "star", "river", "dark",
                              "love", "war", "last", "blue", "house", "secret", "game", "road", "world", "hunter",
                              "île", "école", "straße", "señor", "noche", "amour", "mörder", "kraków", "zürich", "ñandú"};
// Taken from the table, so the bound in titleOf stays right when words are added.
constexpr int kWordCount = int(sizeof kWords / sizeof *kWords);


QByteArray titleOf(Lcg& r, int words)
{
    QByteArray t;
    for (int w = 0; w < words; ++w) {
        if (w)
            t += ' ';
        QByteArray word = kWords[r.below(kWordCount)];
        // Works on one byte, so only an ASCII first letter changes: "the" becomes "The", while
        // "île" starts with byte 0xC3, which stays as it is. The cast keeps such a byte from
        // turning negative where char is signed.
        if (w == 0)
            word[0] = QChar::toUpper(uchar(word[0]));
        t += word;
    }
    return t;
}

QByteArray liveList(int count)
{
    Lcg r{20};
    QByteArray o = "[";
    for (int i = 1; i <= count; ++i) {
        if (i > 1)
            o += ',';
        const QByteArray n = QByteArray::number(i), cat = QByteArray::number(1 + r.below(300));
        // "added" is "16" followed by a number from 10000000 to 89999999, so it has ten digits:
        // 1610000000 to 1689999999. Every fifth channel has tv_archive 1 with a duration of 7,
        // which makes 4,000 of 20,000.
        o += R"({"num":)" + n + R"(,"name":"UK| )" + titleOf(r, 2) + " " + n + R"( HD","stream_type":"live","stream_id":)" + n
            + R"(,"stream_icon":"http://logos.example.net/picons/)" + n + R"(.png","epg_channel_id":"ch)" + n
            + R"(.uk","added":"16)" + QByteArray::number(10000000 + r.below(80000000)) + R"(","is_adult":"0","category_id":")" + cat
            + R"(","category_ids":[)" + cat + R"(],"custom_sid":"","tv_archive":)" + QByteArray::number(i % 5 == 0 ? 1 : 0)
            + R"(,"direct_source":"","tv_archive_duration":)" + QByteArray::number(i % 5 == 0 ? 7 : 0) + "}";
    }
    return o + "]";
}

QByteArray filmList(int count)
{
    Lcg r{100};
    QByteArray o = "[";
    for (int i = 1; i <= count; ++i) {
        if (i > 1)
            o += ',';
        const QByteArray n = QByteArray::number(i), cat = QByteArray::number(1 + r.below(120));
        const QByteArray year = QByteArray::number(1960 + r.below(65));
        const QByteArray title = titleOf(r, 2 + r.below(4));
        // The slashes in the icon address are written as \/, which a JSON reader must turn back
        // into /. rating is a string while rating_5based is a number, so the text holds both
        // forms. The month is 01 to 09 and the day 10 to 19, so the release date is a real one, as
        // in 1987-04-12.
        o += R"({"num":)" + n + R"(,"name":")" + title + " (" + year + ")\",\"title\":\"" + title + R"(","year":")" + year
            + R"(","stream_type":"movie","stream_id":)" + n
            + R"(,"stream_icon":"https:\/\/image.tmdb.org\/t\/p\/w600_and_h900_bestv2\/)" + QByteArray::number(r.next(), 36)
            + QByteArray::number(r.next(), 36) + R"(.jpg","rating":")" + QByteArray::number(r.below(100) / 10.0, 'f', 1)
            + R"(","rating_5based":)" + QByteArray::number(r.below(50) / 10.0, 'f', 1) + R"(,"added":"16)"
            + QByteArray::number(10000000 + r.below(80000000)) + R"(","is_adult":"0","category_id":")" + cat
            + R"(","category_ids":[)" + cat + R"(],"container_extension":")" + (i % 3 ? "mkv" : "mp4")
            + R"(","custom_sid":"","direct_source":"","plot":")" + titleOf(r, 4) + R"(.","genre":"Drama, Thriller","release_date":")"
            + year + R"(-0)" + QByteArray::number(1 + r.below(9)) + R"(-1)" + QByteArray::number(r.below(9))
            + R"(","youtube_trailer":"","episode_run_time":")" + QByteArray::number(80 + r.below(60)) + R"("})";
    }
    return o + "]";
}

// The job takes a plain function pointer over a raw object, so this wraps the object in the Json
// that fromJson is given.
std::optional<Channel> readChannel(const boost::json::object& o) { return Channel::fromJson(Json(o)); }
std::optional<Movie> readMovie(const boost::json::object& o) { return Movie::fromJson(Json(o)); }

// The generated lists, written once per run.
struct Lists {
    QTemporaryDir dir;
    QString live, films;
    qint64 liveJsonBytes = 0, filmJsonBytes = 0;

    // The private constructor leaves this as the only way to a Lists, so the files are generated
    // and compressed once. Callers fetch it before their timed loop, which keeps that work out of
    // the figures.
    static Lists& get()
    {
        static Lists lists;
        return lists;
    }

private:
    Lists()
    {
        // CATALOG_BENCH_KEEP=1 keeps the folder (and says where), to compare the files of two builds.
        if (qEnvironmentVariableIsSet("CATALOG_BENCH_KEEP")) {
            dir.setAutoRemove(false);
            std::fprintf(stderr, "files in %s\n", qPrintable(dir.path()));
        }
        auto write = [this](const QString& name, const QByteArray& json) {
            const QString path = dir.path() + QLatin1Char('/') + name;
            QFile f(path);
            f.open(QIODevice::WriteOnly);
            f.write(gzipCompress(json));
            return path;
        };
        const QByteArray live = liveList(20000), film = filmList(100000);
        // Sizes before compression, as BM_ParseList counts its throughput in JSON bytes.
        liveJsonBytes = live.size();
        filmJsonBytes = film.size();
        this->live = write(QStringLiteral("live_all.jsonz"), live);
        films = write(QStringLiteral("vod_all.jsonz"), film);
    }
};

// Without derived the four output paths are left unset and the parse gives items only. With it,
// source must end in ".jsonz".
template <class T>
ListParseJob<T> jobFor(const QString& source, std::optional<T> (*read)(const boost::json::object&), bool derived)
{
    ListParseJob<T> job;
    job.sourcePath = source;
    job.read = read;
    // As the catalogue sets it: films in the stored form are read straight from their text.
    if constexpr (std::is_same_v<T, Movie>) {
        job.readText = movieFromCompactText;
        job.encodeText = [](const Movie& m, std::string& out) { m.appendJsonText(out); };
    }
    job.encode = [](const T& item) { return item.toJson(); };
    job.title = [](const T& item) { return item.name; };
    if (derived) {
        QString stem = source;
        // vod_all.jsonz gives the stem vod_all, and from it vod_all_c.jsonz and vod_all.qlx beside
        // the source.
        stem.chop(6); // ".jsonz"
        job.compactPath = stem + QStringLiteral("_c.jsonz");
        job.compactScratch = job.compactPath + QStringLiteral(".writing");
        job.indexPath = stem + QStringLiteral(".qlx");
        job.indexScratch = job.indexPath + QStringLiteral(".writing");
    }
    return job;
}

// The job is built once, before the loop, so the time covers parseList and freeing the items of
// each pass. jsonBytes only feeds the counters and must belong to source.
template <class T> void parseBench(benchmark::State& state, const QString& source, qint64 jsonBytes,
                                   std::optional<T> (*read)(const boost::json::object&), bool derived)
{
    const auto job = jobFor<T>(source, read, derived);
    size_t items = 0;
    for (auto _ : state) {
        auto out = parseList(job);
        if (out.error || out.compactError || out.indexError)
            state.SkipWithError("parse failed");
        items = out.items.size();
        benchmark::DoNotOptimize(out.items.data());
    }
    state.counters["items"] = double(items);
    state.counters["MB"] = double(jsonBytes) / 1e6;
    // The rate rests on what the caller passes: JSON bytes before compression in BM_ParseList, the
    // file's size on disk in BM_ReadCompact. The two rates therefore do not compare.
    state.SetBytesProcessed(state.iterations() * jsonBytes);
}

} // namespace

// From the provider's gzip file to items in hand, with the compact copy and the index written.
static void BM_ParseList(benchmark::State& state)
{
    auto& lists = Lists::get();
    const bool derived = state.range(1) != 0;
    if (state.range(0) == 0)
        parseBench<Channel>(state, lists.live, lists.liveJsonBytes, readChannel, derived);
    else
        parseBench<Movie>(state, lists.films, lists.filmJsonBytes, readMovie, derived);
    state.SetLabel(std::string(state.range(0) == 0 ? "20,000 channels" : "100,000 films")
                   + (derived ? "" : ", items only (no compact copy or index)"));
}
// The second argument 0 reads the items only, to show what the two derived files cost.
BENCHMARK(BM_ParseList)->Args({0, 1})->Args({1, 1})->Args({1, 0})->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime()->MinTime(2);

// A later launch: the same lists read back from their compact copies.
static void BM_ReadCompact(benchmark::State& state)
{
    auto& lists = Lists::get();
    const QString source = state.range(0) == 0 ? lists.live : lists.films;
    QString compact = source;
    // Must build the same name as jobFor, or the copy made below is not the file that is read.
    compact.chop(6);
    compact += QStringLiteral("_c.jsonz");
    if (!QFile::exists(compact)) {
        // Made by a first read when BM_ParseList was filtered out.
        if (state.range(0) == 0)
            parseList(jobFor<Channel>(source, readChannel, true));
        else
            parseList(jobFor<Movie>(source, readMovie, true));
    }
    const qint64 bytes = QFileInfo(compact).size();
    // derived is false, so reading the copy writes no further files and leaves it as it is.
    if (state.range(0) == 0)
        parseBench<Channel>(state, compact, bytes, readChannel, false);
    else
        parseBench<Movie>(state, compact, bytes, readMovie, false);
    state.SetLabel(state.range(0) == 0 ? "20,000 channels" : "100,000 films");
}
BENCHMARK(BM_ReadCompact)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime()->MinTime(2);

// Queries over an index of 300,000 film titles.
static void BM_SearchIndexFind(benchmark::State& state)
{
    static QTemporaryDir dir;
    // The static makes the index once for all four queries; dir is static too and declared first,
    // so the folder exists before the file and outlasts path.
    static const QString path = [] {
        const QString p = dir.path() + QStringLiteral("/films.qlx");
        Lcg r{7};
        QStringList titles;
        std::vector<QByteArray> records;
        for (int i = 0; i < 300000; ++i) {
            const QString title = QString::fromUtf8(titleOf(r, 2 + r.below(4)));
            Movie m;
            m.streamId = QString::number(i);
            m.name = title;
            // Title and record share a position: the writer takes all titles when opened and then
            // the records one by one, so both must keep the same order.
            titles << foldForSearch(title);
            records.push_back(QByteArray::fromStdString(boost::json::serialize(m.toJson())));
        }
        auto w = SearchIndexWriter::open(p, titles);
        for (const auto& rec : records)
            w->add(rec);
        w->finish();
        return p;
    }();
    auto data = readSearchIndexData(path);
    auto file = std::make_unique<QFile>(path);
    if (!data || !file->open(QIODevice::ReadOnly)) {
        state.SkipWithError("index unreadable");
        return;
    }
    // Takes over both the open file and the data, so each query case reads them anew.
    SearchIndex<Movie> index(std::make_unique<SearchIndexFile>(std::move(file), std::move(*data)), readMovie);
    // Must keep in step with DenseRange(0, 3) below, as an index past the fourth entry would read
    // out of bounds. The cases are two letters, a word with a capital and an accent, several
    // words, and words that kWords does not hold.
    static const QString queries[] = {QStringLiteral("st"), QStringLiteral("Kraków"), QStringLiteral("the return of the night"),
                                      QStringLiteral("no such title anywhere")};
    const QString& query = queries[state.range(0)];
    size_t found = 0;
    for (auto _ : state) {
        auto items = index.find(query);
        found = items.size();
        benchmark::DoNotOptimize(items.data());
    }
    state.counters["found"] = double(found);
    state.SetLabel(query.toStdString());
    index.close();
}
BENCHMARK(BM_SearchIndexFind)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->UseRealTime();
