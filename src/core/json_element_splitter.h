#pragma once
// Cuts a JSON text that arrives in pieces into the texts of the elements of its top-level array
// (or the values of its top-level object) without decoding anything, so that lists of tens of
// megabytes are read element by element. Works on UTF-8 bytes: every character that matters for
// the structure is ASCII, and no ASCII byte occurs inside a multi-byte sequence.

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <boost/json/object.hpp>
#include <functional>
#include <memory>
#include <optional>

namespace tavrin {

class JsonElementSplitter {
public:
    // One element beyond this ends the read as bad data instead of growing without bound.
    static constexpr qsizetype kDefaultMaxElementBytes = 16 * 1024 * 1024;

    explicit JsonElementSplitter(qsizetype maxElementBytes = kDefaultMaxElementBytes) : _maxElement(maxElementBytes) {}

    // Feeds the next piece and gives the texts of the elements completed within it, in order.
    // Stops at an element that is too large (see tooLarge()).
    QList<QByteArray> addChunk(QByteArrayView chunk);

    // The same without copies: onElement gets each completed element's bytes, valid only during the
    // call, and returns false to stop. Returns false when stopped or when an element is too large.
    bool feed(QByteArrayView chunk, const std::function<bool(QByteArrayView element)>& onElement);

    bool started() const { return _started; }
    // The top-level array or object was closed: the text is whole.
    bool ended() const { return _ended; }
    // Something outside the elements that no JSON list holds (garbage, a page after the "[").
    bool stray() const { return _stray; }
    bool tooLarge() const { return _tooLarge; }
    // Elements (or member values) that were no object or array: numbers, texts, true, false, null.
    qint64 scalars() const { return _scalars; }
    qsizetype maxElementBytes() const { return _maxElement; }

private:
    qsizetype _maxElement;
    bool _started = false;
    bool _topObject = false;
    bool _expectKey = false;
    bool _capturing = false;
    bool _inString = false;
    bool _afterBackslash = false;
    bool _tooLarge = false;
    bool _ended = false;
    bool _stray = false;
    bool _inScalar = false;
    qint64 _scalars = 0;
    int _depth = 0;
    QByteArray _buffer; // the element's bytes from earlier pieces
};

// Decodes the elements that a splitter cuts, one at a time, and passes on the JSON objects among
// them. Elements that do not decode, or are no object, are skipped. Malformed UTF-8 inside an
// element is replaced (U+FFFD) rather than failing the whole list.
class JsonObjectStream {
public:
    using Sink = std::function<bool(const boost::json::object& object)>; // false: stop reading
    // Sees each element's text before it is decoded, for a reader that takes the forms it knows
    // straight from the text; only the elements it leaves are decoded and passed to the sink.
    enum class Text { decode, taken, stop };
    using TextSink = std::function<Text(QByteArrayView element)>;

    explicit JsonObjectStream(qsizetype maxElementBytes = JsonElementSplitter::kDefaultMaxElementBytes);
    ~JsonObjectStream();
    JsonObjectStream(const JsonObjectStream&) = delete;
    JsonObjectStream& operator=(const JsonObjectStream&) = delete;

    // False when reading must stop: the sink said so, or the data is bad (error() says why).
    bool feed(QByteArrayView bytes, const Sink& sink, const TextSink& text = {});
    // At the end of the input: the format error when no "[" or "{" was ever seen, or when the
    // array or object was never closed.
    std::optional<QString> finish();
    // The format error that ended the read, if any.
    const std::optional<QString>& error() const { return _error; }
    bool started() const { return _splitter.started(); }
    // Elements that were no object (scalars, arrays, text that does not decode): never passed on.
    qint64 skipped() const { return _skipped + _splitter.scalars(); }

    static QString notJsonMessage() { return QStringLiteral("Response was not a JSON array or object"); }
    static QString cutShortMessage() { return QStringLiteral("the list ends before its closing bracket"); }
    static QString strayMessage() { return QStringLiteral("the list holds text that is no JSON"); }
    static QString tooLargeMessage(qsizetype maxElementBytes);

private:
    bool _decode(QByteArrayView element, const Sink& sink);

    struct Decoder;
    JsonElementSplitter _splitter;
    std::unique_ptr<Decoder> _decoder;
    std::optional<QString> _error;
    qint64 _skipped = 0;
};

struct JsonStreamEnd {
    std::optional<QString> error; // none when the input ended normally or the sink stopped
    bool badData = false;         // the error is a format error of the content
    qint64 skipped = 0;           // elements that were no object, up to the end
};

// A stream of byte chunks: each call sets *chunk to the next piece and returns true; it returns
// false at the end of the input, or when the source failed (then it fills *failure).
using ByteChunkSource = std::function<bool(QByteArrayView* chunk, JsonStreamEnd* failure)>;

// Reads the source to its end (or until the sink stops), passing on each JSON object at once.
// An array or object cut short, or holding garbage between its elements, ends with a format
// error after the complete elements before it: such a text is never a whole list.
JsonStreamEnd streamJsonObjects(const ByteChunkSource& source, const JsonObjectStream::Sink& sink,
                                const JsonObjectStream::TextSink& text = {});

} // namespace tavrin
