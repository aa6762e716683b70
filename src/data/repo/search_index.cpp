/*
 * Writes an index of folded titles and JSON records to a file, then reads it back to answer text
 * queries. The writer needs a fixed order: the titles go out on opening, the records follow in
 * title order, and finishing adds the offsets table, which is known only once the records are in.
 * Reading loads titles and offsets on a worker thread, checks that the sizes agree, and leaves the
 * records on disk. A query scans the titles block as raw bytes, maps each hit back to its title
 * number, and fetches single records by offset.
 */
#include "data/repo/search_index.h"

#include "core/json.h"

#include <QCoro/QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>
#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <unistd.h>

namespace tavrin {
namespace {

constexpr char kMagic[4] = {'Q', 'L', 'X', '1'};
constexpr char16_t kFoldEnd = 0x250; // every folded letter lies below this

// Indexed directly by code unit; 0 means the letter has no base letter and stays as it is, as ß
// and æ do. The static local is built once, on first use, even when threads race for it.
const std::array<char16_t, kFoldEnd>& foldTable()
{
    static const std::array<char16_t, kFoldEnd> table = [] {
        std::array<char16_t, kFoldEnd> t{};
        const std::pair<char16_t, const char16_t*> rows[] = {
            {u'a', u"àáâãäåāăą"}, {u'c', u"çćčĉċ"},     {u'd', u"ďđ"},         {u'e', u"èéêëēĕėęě"},
            {u'g', u"ĝğġģ"},      {u'i', u"ìíîïĩīĭįı"}, {u'l', u"ĺļľŀł"},      {u'n', u"ñńņňŉ"},
            {u'o', u"òóôõöøōŏő"}, {u'r', u"ŕŗř"},       {u's', u"śŝşšș"},      {u't', u"ţťŧț"},
            {u'u', u"ùúûüũūŭůűų"}, {u'y', u"ýÿŷ"},      {u'z', u"źżž"},
        };
        for (const auto& [base, letters] : rows)
            for (const char16_t* c = letters; *c; ++c)
                t[*c] = base;
        return t;
    }();
    return table;
}

// Reads errno, so call it straight after the failed system call, before another call can overwrite
// it.
QString systemError(const QString& what, const QString& path)
{
    return QStringLiteral("%1 %2: %3").arg(what, path, QString::fromLocal8Bit(std::strerror(errno)));
}

// The text travels as UTF-8; BufferedFileWriter::close() relies on that when it decodes e.what().
[[noreturn]] void fail(const QString& text) { throw std::runtime_error(text.toStdString()); }

// Stores the lowest byte first whatever the machine's own byte order: 258 becomes 2, 1, 0, 0.
void putU32(char* at, quint32 v)
{
    at[0] = char(v & 0xFF);
    at[1] = char((v >> 8) & 0xFF);
    at[2] = char((v >> 16) & 0xFF);
    at[3] = char((v >> 24) & 0xFF);
}

quint32 getU32(const char* at)
{
    // Plain char may be signed; without the cast a byte from 128 up would be sign-extended and
    // spoil the higher bits.
    const auto* u = reinterpret_cast<const unsigned char*>(at);
    return quint32(u[0]) | (quint32(u[1]) << 8) | (quint32(u[2]) << 16) | (quint32(u[3]) << 24);
}

// Capitals are missing because the text tested here is already lower-cased by folding.
bool isAsciiWordChar(unsigned char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z'); }

} // namespace

// Lower-cases first, since the table lists only small letters, then replaces single code units in
// place: "Łódź" becomes "lodz". Titles and queries must both pass through here, or they would not
// match byte for byte.
QString foldForSearch(const QString& text)
{
    QString out = text.toLower();
    const auto& table = foldTable();
    char16_t* p = reinterpret_cast<char16_t*>(out.data());
    const qsizetype n = out.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = p[i];
        if (c == 9 || c == 10 || c == 13)
            p[i] = u' ';
        else if (c >= 192 && c < kFoldEnd && table[c])
            p[i] = table[c];
    }
    return out;
}

// ---- BufferedFileWriter ----

BufferedFileWriter::BufferedFileWriter(const QString& path) : _path(path)
{
    _fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (_fd < 0)
        fail(systemError(QStringLiteral("cannot create"), path));
    _buffer.reset(new char[kBufferBytes]);
}

// Only releases the descriptor. Bytes still in the buffer are dropped, so a complete file needs
// close().
BufferedFileWriter::~BufferedFileWriter()
{
    if (_fd >= 0)
        ::close(_fd);
}

void BufferedFileWriter::_writeAll(const char* data, qsizetype size)
{
    // write() may take only part of the data, so the loop goes on from where it stopped; a call
    // interrupted by a signal is simply repeated.
    while (size > 0) {
        const ssize_t n = ::write(_fd, data, size_t(size));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            fail(systemError(QStringLiteral("cannot write"), _path));
        }
        data += n;
        size -= n;
    }
}

void BufferedFileWriter::add(QByteArrayView bytes)
{
    if (_fd < 0)
        fail(QStringLiteral("%1 is already closed").arg(_path));
    if (bytes.isEmpty())
        return; // an empty view may carry no pointer at all
    // With 262,000 bytes buffered, 144 are free, so a piece of 500 first empties the buffer and
    // then starts it anew. A piece larger than the whole buffer always passes here too, which
    // keeps earlier bytes ahead of it in the file.
    if (kBufferBytes - _used < bytes.size()) {
        _writeAll(_buffer.get(), _used);
        _used = 0;
    }
    if (bytes.size() > kBufferBytes) {
        _writeAll(bytes.data(), bytes.size());
        return;
    }
    std::memcpy(_buffer.get() + _used, bytes.data(), size_t(bytes.size()));
    _used += bytes.size();
}

void BufferedFileWriter::close()
{
    if (_fd < 0)
        return;
    // A write error is held back until the descriptor is closed, and it takes precedence over an
    // error from closing.
    QString error;
    try {
        _writeAll(_buffer.get(), _used);
    } catch (const std::exception& e) {
        error = QString::fromUtf8(e.what());
    }
    _used = 0;
    const int fd = _fd;
    // Cleared before closing, so that neither a second call nor the destructor closes a number the
    // system may have handed out again.
    _fd = -1;
    if (::close(fd) != 0 && error.isEmpty())
        error = systemError(QStringLiteral("cannot close"), _path);
    if (!error.isEmpty())
        fail(error);
}

// ---- SearchIndexWriter ----

SearchIndexWriter::SearchIndexWriter(std::unique_ptr<BufferedFileWriter> out, quint32 count, quint64 maxBlockBytes)
    : _out(std::move(out)), _offsets(size_t(count) + 1, 0), _maxBlockBytes(maxBlockBytes)
{
}

std::unique_ptr<SearchIndexWriter> SearchIndexWriter::open(const QString& path, const QStringList& titles, quint64 maxBlockBytes)
{
    QByteArray block;
    for (const QString& title : titles) {
        QString line = title;
        line.replace(QLatin1Char('\n'), QLatin1Char(' '));
        block += line.toUtf8();
        block += '\n';
    }
    const quint64 count = quint64(titles.size());
    // The offsets table needs count + 1 entries, and the whole file must stay addressable.
    if (quint64(block.size()) > maxBlockBytes || count >= maxBlockBytes / 4)
        fail(QStringLiteral("index titles do not fit the index format"));
    // Creating the file empties an existing one, so the size checks come first: titles that do not
    // fit leave the old file untouched. They also make the casts to 32 bits below lossless.
    auto out = std::make_unique<BufferedFileWriter>(path);
    char header[12];
    std::memcpy(header, kMagic, 4);
    putU32(header + 4, quint32(count));
    putU32(header + 8, quint32(block.size()));
    out->add(QByteArrayView(header, 12));
    out->add(block);
    return std::unique_ptr<SearchIndexWriter>(new SearchIndexWriter(std::move(out), quint32(count), maxBlockBytes));
}

void SearchIndexWriter::add(QByteArrayView record)
{
    if (_records >= count())
        fail(QStringLiteral("index has more records than titles"));
    // The extra byte is the line feed. Records of 5 and 7 bytes get offsets 0 and 6, and the block
    // ends at 14. Both checks run before anything is written, so a refused record leaves the
    // writer as it was.
    const quint64 next = _position + quint64(record.size()) + 1;
    if (next > _maxBlockBytes)
        fail(QStringLiteral("index records exceed what 32-bit offsets can address"));
    _offsets[_records] = quint32(_position);
    _out->add(record);
    _out->add(QByteArrayView("\n", 1));
    _position = next;
    ++_records;
}

void SearchIndexWriter::finish()
{
    if (_records != count()) {
        // An error from closing is swallowed here, so that the caller learns of the wrong record
        // count instead.
        try {
            _out->close();
        } catch (...) {
        }
        fail(QStringLiteral("index has %1 records for %2 titles").arg(_records).arg(count()));
    }
    // The closing entry gives the last record an end, so a reader can take any record's length as
    // the difference of two neighbours.
    _offsets[_records] = quint32(_position);
    QByteArray table(qsizetype(_offsets.size() * 4), Qt::Uninitialized);
    for (size_t k = 0; k < _offsets.size(); ++k)
        putU32(table.data() + k * 4, _offsets[k]);
    _out->add(table);
    _out->close();
}

void SearchIndexWriter::abort()
{
    try {
        _out->close();
    } catch (...) {
    }
}

// ---- reading ----

std::optional<SearchIndexData> readSearchIndexData(const QString& path)
{
    QFile file(path);
    if (!file.exists() || !file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const qint64 length = file.size();
    if (length < 12)
        return std::nullopt;
    const QByteArray header = file.read(12);
    if (header.size() != 12 || std::memcmp(header.constData(), kMagic, 4) != 0)
        return std::nullopt;
    const quint64 n = getU32(header.constData() + 4);
    const quint64 b = getU32(header.constData() + 8);
    // All sizes in 64 bits: 4 × (n + 1) alone can pass 32 bits.
    const quint64 tableBytes = 4 * (n + 1);
    // Checked before any block is read, so a damaged header cannot ask for more than the file
    // holds. The smallest file that passes has 16 bytes: the header and one offset for zero
    // titles.
    if (quint64(length) < 12 + b + tableBytes)
        return std::nullopt;
    SearchIndexData data;
    data.titles = file.read(qint64(b));
    if (quint64(data.titles.size()) != b || !QByteArrayView(data.titles).isValidUtf8())
        return std::nullopt;
    // The table is found from the file's end, which skips the records without reading them.
    if (!file.seek(length - qint64(tableBytes)))
        return std::nullopt;
    const QByteArray table = file.read(qint64(tableBytes));
    if (quint64(table.size()) != tableBytes)
        return std::nullopt;
    data.offsets.resize(size_t(n) + 1);
    for (size_t k = 0; k <= n; ++k)
        data.offsets[k] = getU32(table.constData() + k * 4);
    // The blocks must fill the file exactly. Titles "ab" and "c" take 5 bytes with their line
    // feeds; with 14 bytes of records and a table of 12, the length must be 43.
    if (b + data.offsets[n] + 12 != quint64(length) - tableBytes)
        return std::nullopt;
    // Rebuilds the title positions, which the file does not store: "ab" and "c" give 0, 3, 5.
    data.starts.reserve(size_t(n) + 1);
    data.starts.push_back(0);
    const char* t = data.titles.constData();
    const char* end = t + data.titles.size();
    for (const char* at = t; at < end;) {
        const void* lf = std::memchr(at, '\n', size_t(end - at));
        if (!lf)
            break;
        if (data.starts.size() > n)
            return std::nullopt; // more line feeds than titles
        at = static_cast<const char*>(lf) + 1;
        data.starts.push_back(quint32(at - t));
    }
    // Every title ends with its line feed: the last start is the block's end.
    if (data.starts.size() != n + 1 || data.starts.back() != b)
        return std::nullopt;
    data.recordsStart = qint64(12 + b);
    data.fileLength = length;
    return data;
}

QCoro::Task<std::unique_ptr<SearchIndexFile>> SearchIndexFile::open(QString path)
{
    // The path is captured by value because the lambda runs on another thread. Exceptions end
    // inside it and count as an unusable file.
    auto reading = QtConcurrent::run([path]() -> std::optional<SearchIndexData> {
        try {
            return readSearchIndexData(path);
        } catch (...) {
            return std::nullopt;
        }
    });
    std::optional<SearchIndexData> data = co_await reading;
    if (!data)
        co_return std::unique_ptr<SearchIndexFile>();
    auto file = std::make_unique<QFile>(path);
    // The file may have been replaced since the worker read it.
    if (!file->open(QIODevice::ReadOnly) || file->size() != data->fileLength)
        co_return std::unique_ptr<SearchIndexFile>();
    co_return std::make_unique<SearchIndexFile>(std::move(file), std::move(*data));
}

SearchIndexFile::SearchIndexFile(std::unique_ptr<QFile> file, SearchIndexData data) : _file(std::move(file)), _data(std::move(data)) {}

void SearchIndexFile::close()
{
    if (_closed)
        return;
    _closed = true;
    _file->close();
}

// The search leaves out the last entry, the block's end, so the result stays below count. With
// starts 0, 3, 5, position 2 gives title 0 and position 3 gives title 1. Needs at least one title.
quint32 SearchIndexFile::_rowAt(quint32 position) const
{
    // The largest t below count with starts[t] <= position.
    const auto& s = _data.starts;
    auto it = std::upper_bound(s.begin(), s.end() - 1, position);
    return quint32((it - s.begin()) - 1);
}

bool SearchIndexFile::_isWordStart(quint32 position) const
{
    if (position == 0)
        return true;
    const auto* t = reinterpret_cast<const unsigned char*>(_data.titles.constData());
    const unsigned char before = t[position - 1];
    if (before < 0x80)
        return !isAsciiWordChar(before);
    // Decode the character before: every code point from 192 up is a word character, in UTF-16
    // terms too (surrogates lie far above 192).
    quint32 at = position - 1;
    // Steps back over UTF-8 continuation bytes to the lead byte. This relies on the titles having
    // been checked as valid UTF-8 when loaded. A no-break space before the position (bytes C2 A0)
    // decodes to 160, so a word starts after it; a Cyrillic letter lies above 192, so none does.
    while (at > 0 && (t[at] & 0xC0) == 0x80)
        --at;
    const unsigned char lead = t[at];
    quint32 cp = 0;
    if ((lead & 0xE0) == 0xC0)
        cp = ((lead & 0x1F) << 6) | (t[at + 1] & 0x3F);
    else
        cp = 0x800; // three or four bytes: far above 192
    return cp < 192;
}

// Each title is listed at most once, under its best kind of hit. The two lists have separate
// limits, and a full inner list does not end the scan, because later titles may still hold
// word-start hits, which rank first.
std::vector<quint32> SearchIndexFile::candidates(const QString& query) const
{
    std::vector<quint32> wordStarts, inner;
    if (_closed)
        return {};
    const QByteArray q = foldForSearch(query.trimmed()).trimmed().toUtf8();
    if (q.isEmpty() || count() <= 0)
        return {};
    const char* titles = _data.titles.constData();
    const quint32 size = quint32(_data.titles.size());
    const qsizetype qlen = q.size();
    auto next = [&](quint32 from) -> qint64 {
        if (from >= size)
            return -1;
        const void* hit = ::memmem(titles + from, size - from, q.constData(), size_t(qlen));
        return hit ? static_cast<const char*>(hit) - titles : -1;
    };
    quint32 from = 0;
    while (wordStarts.size() < size_t(kMaxHits)) {
        qint64 p = next(from);
        if (p < 0)
            break;
        const quint32 t = _rowAt(quint32(p));
        const quint32 lineEnd = _data.starts[t + 1] - 1; // the title's line feed
        // Always past the hit, whatever the tables say.
        from = std::max(_data.starts[t + 1], quint32(p) + 1);
        // Tries the hits within one title until one starts a word. For "an" in "banana an", the
        // hits at 1 and 3 are inside a word and the one at 7 decides. A folded query holds no line
        // feed, so a hit passing lineEnd belongs to a later title; this title then counts as an
        // inner hit.
        for (;;) {
            if (p < 0 || p + qlen > lineEnd) {
                if (inner.size() < size_t(kMaxHits))
                    inner.push_back(t);
                break;
            }
            if (quint32(p) == _data.starts[t] || _isWordStart(quint32(p))) {
                wordStarts.push_back(t);
                break;
            }
            p = next(quint32(p) + 1);
        }
    }
    wordStarts.insert(wordStarts.end(), inner.begin(), inner.end());
    return wordStarts;
}

// Moves the position of the one open file, so calls must not overlap. With recordsStart 17 and
// offsets 6 and 14, it seeks to 23 and reads 8 bytes, line feed included. A failure yields
// nothing, and SearchIndex::find skips that title.
std::optional<boost::json::value> SearchIndexFile::record(quint32 t)
{
    // Widened first: t + 1 must not wrap for the largest t.
    if (_closed || size_t(t) + 1 >= _data.offsets.size())
        return std::nullopt;
    const quint32 first = _data.offsets[t], second = _data.offsets[t + 1];
    // A record must lie inside the records block: a damaged table never makes a huge read.
    if (first >= second || second > _data.offsets.back())
        return std::nullopt;
    if (!_file->seek(_data.recordsStart + qint64(first)))
        return std::nullopt;
    const QByteArray bytes = _file->read(qint64(second - first));
    if (bytes.size() != qsizetype(second - first))
        return std::nullopt;
    QByteArrayView text(bytes);
    if (!text.isValidUtf8())
        return std::nullopt;
    try {
        return parseJson(std::string_view(text.data(), size_t(text.size())));
    } catch (...) {
        return std::nullopt;
    }
}

} // namespace tavrin
