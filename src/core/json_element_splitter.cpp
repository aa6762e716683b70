/*
 * Reads a long JSON list in pieces. streamJsonObjects pulls chunks from a source,
 * JsonObjectStream::feed hands them to the splitter, and the splitter calls back with one element
 * at a time, which goes to the text reader if there is one, then to the decoder and the sink. The
 * splitter keeps its scanning state in members, so a piece may end anywhere, even between a
 * backslash and the character it escapes. A false return travels back up the same path, and an
 * error text tells bad data from a consumer that stopped. finish() comes after the last piece, to
 * judge whether the list was closed.
 */
#include "core/json_element_splitter.h"

#include "core/json.h"

#include <boost/json/monotonic_resource.hpp>
#include <boost/json/parser.hpp>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace tavrin {

namespace {

bool isJsonBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// What may stand between the elements of a list: blanks, commas and the characters of numbers,
// true, false and null (texts are skipped whole). Anything else means the text is no JSON list.
bool isScalarChar(char c)
{
    if (isJsonBlank(c) || c == ',' || (c >= '0' && c <= '9'))
        return true;
    switch (c) {
    case '-': case '+': case '.': case 'e': case 'E':
    case 't': case 'r': case 'u': case 'f': case 'a': case 'l': case 's': case 'n':
        return true;
    default:
        return false;
    }
}

// The first index from i on that holds a quote or a backslash (n when none): inside a text
// nothing else matters, and texts are most of a list's bytes.
qsizetype skipPlainStringBytes(const char* p, qsizetype i, qsizetype n)
{
#ifdef __SSE2__
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    // Never loads beyond n: the last bytes, fewer than 16, fall to the loop below, which does the
    // whole search where SSE2 is absent.
    for (; i + 16 <= n; i += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        const int hits = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(bytes, quote), _mm_cmpeq_epi8(bytes, backslash)));
        // Bit k of hits stands for byte i + k, so the lowest set bit is the earliest match: a
        // quote five bytes in sets bit 5 and gives i + 5.
        if (hits != 0)
            return i + qsizetype(__builtin_ctz(unsigned(hits)));
    }
#endif
    while (i < n && p[i] != '"' && p[i] != '\\')
        ++i;
    return i;
}

} // namespace

QList<QByteArray> JsonElementSplitter::addChunk(QByteArrayView chunk)
{
    QList<QByteArray> out;
    // The view ends with the callback, so the bytes are copied out. The result of feed is dropped;
    // a caller learns of bad data from tooLarge() or stray().
    feed(chunk, [&out](QByteArrayView element) {
        out.append(element.toByteArray());
        return true;
    });
    return out;
}

bool JsonElementSplitter::feed(QByteArrayView chunk, const std::function<bool(QByteArrayView)>& onElement)
{
    if (_tooLarge)
        return false;
    const char* p = chunk.data();
    const qsizetype n = chunk.size();
    qsizetype i = 0;
    // Where the element being captured starts in this piece (0 when it began in an earlier one).
    qsizetype elemStart = 0;
    // Once the top-level bracket has closed, the rest of this piece and any later piece are
    // ignored.
    while (i < n && !_ended) {
        if (!_started) {
            // Anything before the first bracket is noise: white space, a byte-order mark, a page.
            while (i < n && p[i] != '[' && p[i] != '{')
                ++i;
            if (i == n)
                break;
            _started = true;
            _topObject = p[i] == '{';
            _expectKey = _topObject;
            ++i;
            continue;
        }
        if (_capturing) {
            if (_inString) {
                // The previous piece ended right after a backslash, so this byte is escaped and
                // cannot close the string.
                if (_afterBackslash) {
                    _afterBackslash = false;
                    ++i;
                    continue;
                }
                while (i < n) {
                    i = skipPlainStringBytes(p, i, n);
                    if (i == n)
                        break;
                    const char c = p[i];
                    if (c == '"') {
                        _inString = false;
                        ++i;
                        break;
                    }
                    if (c == '\\') {
                        // Steps over the escaped character as well, so an escaped quote does not
                        // end the string.
                        if (i + 1 < n) {
                            i += 2;
                            continue;
                        }
                        _afterBackslash = true;
                        ++i;
                        break;
                    }
                    ++i;
                }
                continue;
            }
            while (i < n) {
                const char c = p[i];
                if (c == '"') {
                    _inString = true;
                    ++i;
                    break;
                }
                if (c == '{' || c == '[') {
                    // Both kinds of bracket share one counter and their pairing is not checked
                    // here. Strings are handled apart, so a bracket in a title does not count.
                    ++_depth;
                } else if ((c == '}' || c == ']') && --_depth == 0) {
                    ++i;
                    _capturing = false;
                    if (_topObject)
                        _expectKey = true;
                    QByteArrayView element;
                    // An empty buffer means the element began in this piece and can be passed on
                    // without a copy. Otherwise elemStart is 0 and the first i bytes complete it:
                    // after the pieces [{"a":1 and 2}] the buffer holds six bytes and gains two,
                    // giving {"a":12}.
                    if (_buffer.isEmpty()) {
                        element = QByteArrayView(p + elemStart, i - elemStart);
                    } else {
                        if (_buffer.size() + i > _maxElement) {
                            _tooLarge = true;
                            _buffer.clear();
                            return false;
                        }
                        _buffer.append(p, i);
                        element = _buffer;
                    }
                    if (element.size() > _maxElement) {
                        _tooLarge = true;
                        _buffer.clear();
                        return false;
                    }
                    const bool go = onElement(element);
                    // Emptied only after the call, since element may point into the buffer;
                    // resize(0) keeps its memory for the next element that spans pieces.
                    _buffer.resize(0);
                    if (!go)
                        return false;
                    break;
                }
                ++i;
            }
            continue;
        }
        if (!_topObject || !_expectKey) {
            // An array element, or the value of a member: only objects and arrays are taken. A
            // text between them is skipped whole, so a bracket inside it starts nothing.
            while (i < n) {
                const char c = p[i];
                if (_inString) {
                    ++i;
                    if (_afterBackslash)
                        _afterBackslash = false;
                    else if (c == '\\')
                        _afterBackslash = true;
                    else if (c == '"')
                        _inString = false;
                    continue;
                }
                if (c == '"') {
                    // _inScalar marks a scalar as already counted: in [12,"a",{}] the 1 and the
                    // opening quote count, the 2 does not, and the comma clears the mark, which
                    // makes two scalars.
                    if (!_inScalar)
                        ++_scalars;
                    _inScalar = true;
                    _inString = true;
                    ++i;
                    continue;
                }
                if (c == '{' || c == '[') {
                    _inScalar = false;
                    _capturing = true;
                    _depth = 1;
                    _inString = false;
                    _afterBackslash = false;
                    elemStart = i;
                    ++i;
                    break;
                }
                // Closing brackets of elements are consumed while capturing, so one seen here
                // belongs to the list itself.
                if (c == (_topObject ? '}' : ']')) {
                    _ended = true;
                    return true;
                }
                if (!isScalarChar(c)) {
                    _stray = true;
                    return false;
                }
                if (c == ',') {
                    _inScalar = false;
                } else if (!isJsonBlank(c) && !_inScalar) {
                    ++_scalars;
                    _inScalar = true;
                }
                ++i;
                // The comma after a scalar value leads to the next key; after an object or array
                // value the capture has already set _expectKey.
                if (_topObject && c == ',') {
                    _expectKey = true;
                    break;
                }
            }
            continue;
        }
        // A member's key: skipped, minding its string.
        while (i < n) {
            const char c = p[i++];
            // A colon or brace inside the key's text must not be taken for the end of the key,
            // hence the string flags here too.
            if (_inString) {
                if (_afterBackslash)
                    _afterBackslash = false;
                else if (c == '\\')
                    _afterBackslash = true;
                else if (c == '"')
                    _inString = false;
            } else if (c == '"') {
                _inString = true;
            } else if (c == ':') {
                _expectKey = false;
                break;
            } else if (c == '}') {
                _ended = true;
                return true;
            } else if (c != ',' && !isJsonBlank(c)) {
                _stray = true;
                return false;
            }
        }
    }
    if (_capturing) {
        // The piece ends inside an element, whose bytes must be kept because the chunk is the
        // caller's. The limit is checked before appending, so an element that never closes cannot
        // grow the buffer beyond it.
        if (_buffer.size() + (n - elemStart) > _maxElement) {
            _tooLarge = true;
            _buffer.clear();
            return false;
        }
        _buffer.append(p + elemStart, n - elemStart);
    }
    return true;
}

// One parser and one arena reused for every element: most elements decode without touching the
// heap beyond the arena.
struct JsonObjectStream::Decoder {
    static constexpr std::size_t kArenaBytes = 64 * 1024;
    static boost::json::parse_options options()
    {
        boost::json::parse_options o;
        o.max_depth = kJsonMaxDepth;
        return o;
    }
    boost::json::parser parser{boost::json::storage_ptr(), options()};
    std::unique_ptr<unsigned char[]> arena{new unsigned char[kArenaBytes]};
};

JsonObjectStream::JsonObjectStream(qsizetype maxElementBytes)
    : _splitter(maxElementBytes), _decoder(std::make_unique<Decoder>())
{
}

JsonObjectStream::~JsonObjectStream() = default;

bool JsonObjectStream::_decode(QByteArrayView element, const Sink& sink)
{
    // Starts again at the front of the same 64 KB on each call and turns to the heap when an
    // element needs more. It is declared before value so that it outlives the tree built in it.
    boost::json::monotonic_resource arena(_decoder->arena.get(), Decoder::kArenaBytes);
    auto& parser = _decoder->parser;
    auto parse = [&](QByteArrayView bytes) -> bool {
        // Points the parser at this call's arena and clears the error of a failed first attempt,
        // so it must come before write.
        parser.reset(boost::json::storage_ptr(&arena));
        boost::json::error_code ec;
        parser.write(bytes.data(), std::size_t(bytes.size()), ec);
        return !ec;
    };
    bool parsed = parse(element);
    QByteArray repaired;
    // Other broken JSON would fail the same way again, so only malformed UTF-8 gets a second try.
    if (!parsed && !element.isValidUtf8()) {
        // A stray byte in one title must not cost the whole list: replace malformed sequences.
        repaired = QString::fromUtf8(element).toUtf8();
        parsed = parse(repaired);
    }
    if (!parsed) {
        ++_skipped;
        return true;
    }
    // release() needs a complete parse, so failures must have left by now. The object lives until
    // the sink returns; a sink that keeps parts of it must copy them.
    const boost::json::value value = parser.release();
    if (!value.is_object()) {
        ++_skipped;
        return true;
    }
    return sink(value.get_object());
}

bool JsonObjectStream::feed(QByteArrayView bytes, const Sink& sink, const TextSink& text)
{
    if (_error)
        return false;
    const bool go = _splitter.feed(bytes, [this, &sink, &text](QByteArrayView element) {
        if (text) {
            const Text read = text(element);
            // Both answers leave the element undecoded and uncounted: taken goes on to the next
            // one, stop ends the read.
            if (read != Text::decode)
                return read == Text::taken;
        }
        return _decode(element, sink);
    });
    // A stop by the consumer sets neither flag and leaves _error empty, which is how
    // streamJsonObjects tells the two cases apart.
    if (!go && _splitter.stray())
        _error = strayMessage();
    if (!go && _splitter.tooLarge())
        _error = tooLargeMessage(_splitter.maxElementBytes());
    return go;
}

QString JsonObjectStream::tooLargeMessage(qsizetype max)
{
    // Megabytes are rounded down: 16777216 gives 16 MB and 1572864 gives 1 MB, while 1000 is shown
    // in bytes.
    return max >= 1024 * 1024 ? QStringLiteral("a list element is larger than %1 MB").arg(max / (1024 * 1024))
                              : QStringLiteral("a list element is larger than %1 bytes").arg(max);
}

std::optional<QString> JsonObjectStream::finish()
{
    // A text that never started has not ended either, so this check goes first to give the more
    // exact message. After a stop by the consumer, finish() would report the open list as cut
    // short.
    if (!_error && !_splitter.started())
        _error = notJsonMessage();
    if (!_error && !_splitter.ended())
        _error = cutShortMessage();
    return _error;
}

JsonStreamEnd streamJsonObjects(const ByteChunkSource& source, const JsonObjectStream::Sink& sink,
                                const JsonObjectStream::TextSink& text)
{
    JsonObjectStream stream;
    QByteArrayView chunk;
    JsonStreamEnd failure;
    while (source(&chunk, &failure)) {
        if (!stream.feed(chunk, sink, text)) {
            if (stream.error())
                return {stream.error(), true, stream.skipped()};
            return {std::nullopt, false, stream.skipped()}; // the consumer stopped listening
        }
    }
    // A failed source is reported before finish() is asked, which would call the list cut short
    // and hide the cause. badData stays as the source set it.
    if (failure.error) {
        failure.skipped = stream.skipped();
        return failure;
    }
    if (auto error = stream.finish())
        return {error, true, stream.skipped()};
    return {std::nullopt, false, stream.skipped()};
}

} // namespace tavrin
