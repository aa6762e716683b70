#pragma once
// The search-index file of one list (".qlx") and the index over it. The file holds the folded
// titles of all items as one block, every item's JSON as a record and a table of record offsets;
// an opened index keeps only the titles and the tables in memory and reads the few records a
// query needs from the file.
//
// File layout, all integers unsigned 32-bit little-endian:
//   "QLX1" | count | titlesLength | titles block (folded title + LF, per item)
//   | records block (JSON + LF, per item) | offsets: count + 1 entries (the last is the block's size)

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>
#include <QStringList>
#include <QCoro/QCoroTask>
#include <boost/json/value.hpp>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tavrin {

// Lower-cased, tabs and line breaks as blanks, the Latin letters with marks of the fold table
// turned into their base letters. Keeps the length in UTF-16 code units.
QString foldForSearch(const QString& text);

// Writes through one buffer of 262,144 bytes; only writes larger than it go to the file directly.
// Errors are thrown as std::runtime_error with a readable text.
class BufferedFileWriter {
public:
    static constexpr qsizetype kBufferBytes = 262144;

    // Creates or empties the file; throws when it cannot.
    explicit BufferedFileWriter(const QString& path);
    ~BufferedFileWriter(); // closes quietly when not closed yet
    BufferedFileWriter(const BufferedFileWriter&) = delete;
    BufferedFileWriter& operator=(const BufferedFileWriter&) = delete;

    void add(QByteArrayView bytes);
    // Only the first call acts; the file is closed even when the last write fails.
    void close();
    bool isClosed() const { return _fd < 0; }
    const QString& path() const { return _path; }

private:
    void _writeAll(const char* data, qsizetype size);

    QString _path;
    int _fd = -1;
    std::unique_ptr<char[]> _buffer;
    qsizetype _used = 0;
};

class SearchIndexWriter {
public:
    // What 32-bit offsets can address.
    static constexpr quint64 kMaxBlockBytes = 0xFFFFFFFFull;

    // Writes the header and the titles block (folded titles in item order; a line feed left in one
    // becomes a blank). Throws when the file cannot be created or the titles do not fit the format.
    // maxBlockBytes lowers the format's limit (tests).
    static std::unique_ptr<SearchIndexWriter> open(const QString& path, const QStringList& titles,
                                                   quint64 maxBlockBytes = kMaxBlockBytes);

    // The next record: its bytes and one line feed. Throws when the records block would outgrow
    // what the offsets can address.
    void add(QByteArrayView record);
    // Checks that every title got its record, writes the offsets and closes the file; throws
    // "index has N records for M titles" otherwise (after closing the file).
    void finish();
    // Closes the file; what was written stays (the caller removes it).
    void abort();

    quint32 count() const { return quint32(_offsets.size() - 1); }

private:
    SearchIndexWriter(std::unique_ptr<BufferedFileWriter> out, quint32 count, quint64 maxBlockBytes);

    std::unique_ptr<BufferedFileWriter> _out;
    std::vector<quint32> _offsets;
    quint32 _records = 0;
    quint64 _position = 0;
    quint64 _maxBlockBytes;
};

// What the background reading of an index file hands back. Positions in the titles are byte
// positions of the UTF-8 block: matching a folded query on UTF-8 bytes finds exactly the matches
// that matching on UTF-16 code units finds, at half the memory.
struct SearchIndexData {
    QByteArray titles;
    std::vector<quint32> starts;  // count + 1 entries: where title k begins; the last is the end
    std::vector<quint32> offsets; // count + 1 entries, as in the file
    qint64 recordsStart = 0;
    qint64 fileLength = 0;
};

// Reads and checks the header, titles and offsets of an index file; nothing when the file is
// missing or unusable in any way. Runs on a worker.
std::optional<SearchIndexData> readSearchIndexData(const QString& path);

// The part of an index that does not depend on the item type.
class SearchIndexFile {
public:
    static constexpr int kMaxResults = 40;
    static constexpr int kMaxHits = 400;

    // Nothing when the file is missing or unusable; never fails otherwise.
    static QCoro::Task<std::unique_ptr<SearchIndexFile>> open(QString path);

    // Title numbers matching the query: word-start hits, then inner hits, each in title order.
    std::vector<quint32> candidates(const QString& query) const;
    // The JSON of record t, or nothing when it cannot be read or decoded.
    std::optional<boost::json::value> record(quint32 t);
    int count() const { return int(_data.starts.size()) - 1; }
    bool isClosed() const { return _closed; }
    void close();

    SearchIndexFile(std::unique_ptr<QFile> file, SearchIndexData data);

private:
    quint32 _rowAt(quint32 position) const;
    bool _isWordStart(quint32 position) const;

    std::unique_ptr<QFile> _file;
    SearchIndexData _data;
    bool _closed = false;
};

template <class T> class SearchIndex {
public:
    using Reader = std::function<std::optional<T>(const boost::json::object&)>;
    using Keep = std::function<bool(const T&)>;

    // Nothing when the file is missing or unusable.
    static QCoro::Task<std::shared_ptr<SearchIndex>> open(QString path, Reader reader)
    {
        auto opening = SearchIndexFile::open(std::move(path));
        std::unique_ptr<SearchIndexFile> file = co_await std::move(opening);
        if (!file)
            co_return std::shared_ptr<SearchIndex>();
        co_return std::make_shared<SearchIndex>(std::move(file), std::move(reader));
    }

    SearchIndex(std::unique_ptr<SearchIndexFile> file, Reader reader) : _file(std::move(file)), _reader(std::move(reader)) {}

    // At most 40 items, best first: titles where the query starts a word, then the rest.
    std::vector<T> find(const QString& query, const Keep& keep = {})
    {
        std::vector<T> out;
        if (_file->isClosed())
            return out;
        for (quint32 t : _file->candidates(query)) {
            const auto json = _file->record(t);
            if (!json || !json->is_object())
                continue;
            std::optional<T> item = _reader(json->get_object());
            if (!item || (keep && !keep(*item)))
                continue;
            out.push_back(std::move(*item));
            if (out.size() >= size_t(SearchIndexFile::kMaxResults))
                break;
        }
        return out;
    }

    int count() const { return _file->count(); }
    bool isClosed() const { return _file->isClosed(); }
    void close() { _file->close(); }

private:
    std::unique_ptr<SearchIndexFile> _file;
    Reader _reader;
};

} // namespace tavrin
