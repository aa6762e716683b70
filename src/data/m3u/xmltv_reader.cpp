#include "data/m3u/xmltv_reader.h"

#include "data/m3u/xmltv_encodings.h"

#include <QHash>
#include <expat.h>
#include <algorithm>
#include <cstring>
#include <utility>

namespace tavrin {

bool isValidUtf8(QByteArrayView bytes)
{
    // Qt's own check, which passes runs of ASCII many bytes at a time.
    return bytes.isValidUtf8();
}

namespace {

bool isAsciiSpace(uchar c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The length of the white space character (as QChar::isSpace has it) that begins at p, 0 when
// none does. The bytes are well-formed UTF-8.
int spaceAtFront(const uchar* p, qsizetype n)
{
    if (n == 0)
        return 0;
    if (p[0] < 0x80)
        return isAsciiSpace(p[0]) ? 1 : 0;
    if (n >= 2 && p[0] == 0xC2)
        return p[1] == 0x85 || p[1] == 0xA0 ? 2 : 0; // U+0085, U+00A0
    if (n < 3)
        return 0;
    if (p[0] == 0xE1) // U+1680
        return p[1] == 0x9A && p[2] == 0x80 ? 3 : 0;
    if (p[0] == 0xE2 && p[1] == 0x80) // U+2000-200A, U+2028, U+2029, U+202F
        return p[2] <= 0x8A || p[2] == 0xA8 || p[2] == 0xA9 || p[2] == 0xAF ? 3 : 0;
    if (p[0] == 0xE2 && p[1] == 0x81) // U+205F
        return p[2] == 0x9F ? 3 : 0;
    if (p[0] == 0xE3) // U+3000
        return p[1] == 0x80 && p[2] == 0x80 ? 3 : 0;
    return 0;
}

// The same for the character that ends at p + n.
int spaceAtBack(const uchar* p, qsizetype n)
{
    if (n == 0)
        return 0;
    if (p[n - 1] < 0x80)
        return isAsciiSpace(p[n - 1]) ? 1 : 0;
    // In well-formed UTF-8 a lead byte found there begins the last character.
    if (n >= 2 && p[n - 2] == 0xC2)
        return spaceAtFront(p + n - 2, 2);
    if (n >= 3 && p[n - 3] >= 0xE0 && p[n - 3] < 0xF0)
        return spaceAtFront(p + n - 3, 3);
    return 0;
}

} // namespace

QByteArrayView trimmedUtf8(QByteArrayView bytes, QByteArray& repaired)
{
    const auto* p = reinterpret_cast<const uchar*>(bytes.data());
    qsizetype from = 0;
    qsizetype to = bytes.size();
    while (from < to && p[from] < 0x80 && isAsciiSpace(p[from]))
        ++from;
    while (to > from && p[to - 1] < 0x80 && isAsciiSpace(p[to - 1]))
        --to;
    if (from < to && (p[from] >= 0x80 || p[to - 1] >= 0x80)) {
        const QByteArrayView rest = bytes.sliced(from, to - from);
        if (!rest.isValidUtf8()) {
            // Malformed sequences become replacement characters, as decoding makes them.
            repaired = QString::fromUtf8(rest).trimmed().toUtf8();
            return repaired;
        }
        for (int k; (k = spaceAtFront(p + from, to - from)) > 0;)
            from += k;
        for (int k; (k = spaceAtBack(p + from, to - from)) > 0;)
            to -= k;
    }
    return bytes.sliced(from, to - from);
}

namespace {

// Where a multi-byte sequence cut off at the end of the bytes begins (the size when none is).
qsizetype completeLength(QByteArrayView bytes)
{
    const qsizetype n = bytes.size();
    for (qsizetype k = n - 1; k >= 0 && k >= n - 4; --k) {
        const uchar c = uchar(bytes[k]);
        if ((c & 0xC0) == 0x80)
            continue; // a continuation byte: look further back for its lead
        if (c < 0xC0)
            return n;
        const qsizetype need = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
        return n - k < need ? k : n;
    }
    return n;
}

char16_t unit(QChar c) { return c.unicode(); }
char16_t unit(char c) { return char16_t(uchar(c)); }

template<typename Text>
bool readNumber(const Text& text, qsizetype from, qsizetype count, int& out)
{
    int value = 0;
    for (qsizetype i = from; i < from + count; ++i) {
        const char16_t c = unit(text[i]);
        if (c < u'0' || c > u'9')
            return false;
        value = value * 10 + int(c - u'0');
    }
    out = value;
    return true;
}

// Days since 1970-01-01 of a proleptic Gregorian date; a day past the month's end runs on into
// the next month.
qint64 daysFromCivil(qint64 y, unsigned m, unsigned d)
{
    y -= m <= 2;
    const qint64 era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = unsigned(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + qint64(doe) - 719468;
}

enum class Collecting { none, title, desc };

QByteArrayView trimmedAscii(QByteArrayView text)
{
    while (!text.isEmpty() && isAsciiSpace(uchar(text.front())))
        text = text.sliced(1);
    while (!text.isEmpty() && isAsciiSpace(uchar(text.back())))
        text.chop(1);
    return text;
}

QStringView trim(QStringView text) { return text.trimmed(); }
QByteArrayView trim(QByteArrayView text) { return trimmedAscii(text); }

// The time of an attribute value in UTF-8; plain ASCII is read without making a string.
template<typename Text>
std::optional<LocalDateTime> timeOf(Text text)
{
    if (text.size() < 14)
        return std::nullopt;
    int year, month, day, hour, minute, second;
    if (!readNumber(text, 0, 4, year) || !readNumber(text, 4, 2, month) || !readNumber(text, 6, 2, day)
        || !readNumber(text, 8, 2, hour) || !readNumber(text, 10, 2, minute) || !readNumber(text, 12, 2, second))
        return std::nullopt;
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 59)
        return std::nullopt;
    qint64 secs = daysFromCivil(year, unsigned(month), unsigned(day)) * 86400 + hour * 3600 + minute * 60 + second;

    const Text rest = trim(text.sliced(14));
    const char16_t sign = rest.isEmpty() ? 0 : unit(rest.front());
    if (sign == u'+' || sign == u'-') {
        int digits[4];
        int found = 0;
        bool readable = true;
        for (qsizetype i = 1; i < rest.size() && found < 4; ++i) {
            const char16_t c = unit(rest[i]);
            if (c == ':')
                continue;
            if (c < u'0' || c > u'9') {
                readable = false;
                break;
            }
            digits[found++] = int(c - u'0');
        }
        if (readable && found == 4) {
            const qint64 offset = (digits[0] * 10 + digits[1]) * 3600 + (digits[2] * 10 + digits[3]) * 60;
            secs += sign == u'+' ? -offset : offset;
        }
    }
    return LocalDateTime::fromEpochMs(secs * 1000);
}

std::optional<LocalDateTime> timeOfUtf8(const char* value)
{
    const QByteArrayView bytes(value, qsizetype(std::strlen(value)));
    for (char c : bytes)
        if (uchar(c) >= 0x80) // white space beyond ASCII: the text's own rules
            return XmltvReader::parseTime(QString::fromUtf8(bytes));
    return timeOf(trimmedAscii(bytes));
}

// Cuts attribute values beyond XmltvReader::maxValueBytes out of the bytes before expat sees
// them: expat holds a whole start tag until its end, however long a value in it is. Follows the
// markup of an ASCII-compatible document byte by byte: comments, CDATA sections, declarations and
// processing instructions are passed over whole, so that a quotation mark in them starts nothing.
class ValueCutter {
public:
    // The bytes to parse: the same bytes, or into out without what was cut.
    QByteArrayView pass(QByteArrayView in, QByteArray& out)
    {
        const char* p = in.data();
        const qsizetype n = in.size();
        qsizetype keepFrom = 0;
        bool copying = _cutting; // a value cut in an earlier piece goes on being cut
        if (copying)
            out.clear();
        // Where c next occurs from i on, or n.
        auto next = [&](qsizetype i, char c) {
            const void* at = std::memchr(p + i, c, size_t(n - i));
            return at ? static_cast<const char*>(at) - p : n;
        };
        qsizetype i = 0;
        while (i < n) {
            switch (_state) {
            case State::text:
                i = next(i, '<');
                if (i < n) {
                    _state = State::opening;
                    if (!_opening.isEmpty())
                        _opening.clear();
                    ++i;
                }
                break;
            case State::opening:
                // Most markup is a tag: told by its first byte, without gathering it.
                if (_opening.isEmpty() && p[i] != '!' && p[i] != '?') {
                    // A value holds no "<", so none in a tag is longer than the bytes up to the
                    // next "<" (which a well-formed document begins its next markup with): when
                    // those are few, the tag is passed over whole, its values unread.
                    const qsizetype after = next(i, '<');
                    if (after < n && after - i <= XmltvReader::maxValueBytes) {
                        i = after + 1;
                        break; // the next markup's opening
                    }
                    _state = State::tag;
                    break;
                }
                _opening.append(p[i]);
                if (_opening == "!--") {
                    _state = State::skip;
                    _end = "-->";
                    _matched = 0;
                } else if (_opening == "![CDATA[") {
                    _state = State::skip;
                    _end = "]]>";
                    _matched = 0;
                } else if (_opening == "?") {
                    _state = State::skip;
                    _end = "?>";
                    _matched = 0;
                } else if (!QByteArrayView("![CDATA[").startsWith(_opening) && !QByteArrayView("!--").startsWith(_opening)) {
                    // A start or end tag, or a declaration: this byte is read again in its state.
                    _state = _opening.startsWith('!') ? State::declaration : State::tag;
                    break;
                }
                ++i;
                break;
            case State::skip: {
                if (_matched == 0) {
                    i = next(i, _end[0]);
                    if (i == n)
                        break;
                }
                const char c = p[i++];
                if (c == _end[_matched]) {
                    if (++_matched == _end.size())
                        _state = State::text;
                } else if (c == _end[0]) {
                    // "]]]>" ends a CDATA section too.
                    _matched = _matched >= 2 && _end[1] == _end[0] ? 2 : 1;
                } else {
                    _matched = 0;
                }
                break;
            }
            case State::declaration:
                i = next(i, '>');
                if (i < n) {
                    _state = State::text;
                    ++i;
                }
                break;
            case State::tag: {
                while (i < n && p[i] != '>' && p[i] != '"' && p[i] != '\'')
                    ++i;
                if (i == n)
                    break;
                const char c = p[i++];
                if (c == '>') {
                    _state = State::text;
                } else if (c == '"' || c == '\'') {
                    _state = State::value;
                    _quote = c;
                    _valueBytes = 0;
                }
                break;
            }
            case State::value: {
                const qsizetype close = next(i, _quote);
                if (!_cutting && _valueBytes + (close - i) > XmltvReader::maxValueBytes) {
                    // Cut at the start of a character, so the kept part stays whole.
                    auto inside = [&](qsizetype k) { return (uchar(p[k]) & 0xC0) == 0x80; };
                    qsizetype at = i + (XmltvReader::maxValueBytes - _valueBytes);
                    qsizetype back = at;
                    while (back > i && inside(back))
                        --back;
                    if (inside(back)) { // the character began in the piece before: it is kept whole
                        while (at < close && inside(at))
                            ++at;
                    } else {
                        at = back;
                    }
                    _cutting = true;
                    ++cut;
                    if (!copying) {
                        out.clear();
                        copying = true;
                    }
                    out.append(p + keepFrom, at - keepFrom);
                }
                if (!_cutting)
                    _valueBytes += close - i;
                i = close;
                if (i < n) {
                    _state = State::tag;
                    if (_cutting) {
                        _cutting = false;
                        keepFrom = i; // the closing quotation mark is kept
                    }
                    ++i;
                }
                break;
            }
            }
        }
        if (!copying)
            return in;
        if (!_cutting)
            out.append(p + keepFrom, n - keepFrom);
        return out;
    }

    qint64 cut = 0;

private:
    enum class State { text, opening, skip, declaration, tag, value };
    State _state = State::text;
    QByteArray _opening; // what follows "<", until it tells the kind of markup
    QByteArrayView _end;
    qsizetype _matched = 0;
    char _quote = '"';
    qsizetype _valueBytes = 0;
    bool _cutting = false;
};

} // namespace

std::optional<LocalDateTime> XmltvReader::parseTime(QStringView text)
{
    return timeOf(text.trimmed());
}

struct XmltvReader::State {
    // A wanted channel: its identity once as text, and its number in the guide once it has one.
    struct Wanted {
        QString id;
        int channel = -1;
    };

    XML_Parser parser = nullptr;
    QHash<QByteArray, Wanted> wanted; // by identity in UTF-8, the text expat hands over
    LocalDateTime from, to;
    XmltvGuide guide;
    std::optional<QString> error;
    bool finished = false;
    bool packing = true;
    bool endedEarly = false;
    // Attribute values are cut in the bytes only where every markup character is one ASCII byte.
    bool asciiCompatible = true;
    ValueCutter cutter;
    QByteArray cutBytes;

    // Until the encoding is known: the start of the document.
    QByteArray head;
    // A UTF-8 document: malformed sequences are replaced before expat sees them.
    bool repairUtf8 = false;
    QByteArray carry; // the start of a sequence cut off at the end of the last piece

    // The programme being read.
    Wanted* wantedChannel = nullptr;
    std::optional<LocalDateTime> start, stop;
    // A text as gathered and its trimmed part (UTF-8), in buffers kept from one programme to the
    // next.
    struct Text {
        QByteArray gathered;
        QByteArray repaired;
        QByteArrayView trimmed;
    };
    Text title, desc;
    bool hasTitle = false, hasDesc = false;
    Collecting collecting = Collecting::none;
    QByteArray buffer;
    bool textCut = false; // the text being gathered reached maxValueBytes

    ~State()
    {
        if (parser)
            XML_ParserFree(parser);
    }

    void clearProgramme()
    {
        wantedChannel = nullptr;
        start.reset();
        stop.reset();
        hasTitle = hasDesc = false;
        stopCollecting();
    }

    void stopCollecting()
    {
        if (collecting != Collecting::none)
            XML_SetCharacterDataHandler(parser, nullptr); // text elsewhere costs no call
        collecting = Collecting::none;
    }

    // Whether an element or attribute name is the one given: byte by byte, stopping at the first
    // that differs, without a call per name (every element of a guide passes here).
    template<std::size_t N>
    static bool named(const XML_Char* name, const char (&expected)[N])
    {
        for (std::size_t i = 0; i < N; ++i)
            if (name[i] != expected[i])
                return false;
        return true;
    }

    static void onStart(void* data, const XML_Char* name, const XML_Char** attributes)
    {
        auto* s = static_cast<State*>(data);
        if (named(name, "programme")) {
            s->clearProgramme();
            ++s->guide.seen;
            const char* channel = nullptr;
            const char* start = nullptr;
            const char* stop = nullptr;
            for (const XML_Char** a = attributes; *a; a += 2) {
                const XML_Char* attribute = a[0];
                if (attribute[0] == 'c') {
                    if (named(attribute, "channel"))
                        channel = a[1];
                } else if (attribute[0] == 's') {
                    if (named(attribute, "start"))
                        start = a[1];
                    else if (named(attribute, "stop"))
                        stop = a[1];
                }
            }
            // Programmes of other channels are never kept: their times and texts are not read.
            if (!channel)
                return;
            const auto found = s->wanted.find(QByteArray::fromRawData(channel, qsizetype(std::strlen(channel))));
            if (found == s->wanted.end())
                return;
            s->wantedChannel = &found.value();
            if (start)
                s->start = timeOfUtf8(start);
            if (stop)
                s->stop = timeOfUtf8(stop);
            // Its times decide already whether it can be kept: texts of one that cannot are not
            // gathered.
            if (!s->start || !s->stop || !(*s->start < *s->stop) || !(*s->stop > s->from) || !(*s->start < s->to))
                s->wantedChannel = nullptr;
        } else if (s->wantedChannel) {
            const bool isTitle = named(name, "title");
            if (isTitle || named(name, "desc")) {
                if (s->collecting == Collecting::none)
                    XML_SetCharacterDataHandler(s->parser, &State::onText);
                s->collecting = isTitle ? Collecting::title : Collecting::desc;
                s->buffer.resize(0); // keeps its room
                s->textCut = false;
            }
        }
    }

    static void onText(void* data, const XML_Char* text, int length)
    {
        auto* s = static_cast<State*>(data);
        if (s->textCut)
            return;
        const qsizetype room = maxValueBytes - s->buffer.size();
        if (length > room) {
            // Cut at the start of a character, so the kept part stays whole.
            qsizetype keep = room;
            while (keep > 0 && (uchar(text[keep]) & 0xC0) == 0x80)
                --keep;
            s->buffer.append(text, keep);
            s->textCut = true;
            ++s->guide.cut;
            return;
        }
        s->buffer.append(text, length);
    }

    static void onEnd(void* data, const XML_Char* name)
    {
        auto* s = static_cast<State*>(data);
        if (s->collecting != Collecting::none) {
            const Collecting ending = named(name, "title") ? Collecting::title
                : named(name, "desc")                         ? Collecting::desc
                                                              : Collecting::none;
            if (ending == s->collecting) {
                // A self-closing element ends where it starts; it changes nothing.
                if (XML_GetCurrentByteCount(s->parser) != 0) {
                    const bool isTitle = ending == Collecting::title;
                    Text& text = isTitle ? s->title : s->desc;
                    std::swap(text.gathered, s->buffer);
                    text.trimmed = trimmedUtf8(text.gathered, text.repaired);
                    (isTitle ? s->hasTitle : s->hasDesc) = true;
                }
                s->stopCollecting();
            }
            return;
        }
        if (!named(name, "programme"))
            return;
        if (s->wantedChannel && s->start && s->stop && *s->start < *s->stop && s->hasTitle && !s->title.trimmed.isEmpty()
            && *s->stop > s->from && *s->start < s->to) {
            Wanted& w = *s->wantedChannel;
            if (w.channel < 0)
                w.channel = s->guide.programmes.channel(w.id);
            s->guide.programmes.add(w.channel, *s->start, *s->stop, s->title.trimmed, s->hasDesc ? s->desc.trimmed : QByteArrayView());
            ++s->guide.kept;
        }
        s->clearProgramme();
    }

    // Sets that expat does not know itself: the single-byte ones of the tables.
    static int onUnknownEncoding(void*, const XML_Char* name, XML_Encoding* info)
    {
        const char16_t* upper = singleByteUpperHalf(QByteArrayView(name, qsizetype(std::strlen(name))));
        if (!upper)
            return XML_STATUS_ERROR;
        for (int b = 0; b < 128; ++b)
            info->map[b] = b;
        for (int b = 0; b < 128; ++b)
            info->map[128 + b] = upper[b];
        info->data = nullptr;
        info->convert = nullptr;
        info->release = nullptr;
        return XML_STATUS_OK;
    }

    // Whether the head tells the encoding yet: a UTF-8 byte order mark, another byte order mark
    // or UTF-16 text, or the XML declaration's encoding (none: UTF-8).
    bool decideEncoding(bool atEnd)
    {
        QByteArrayView h = head;
        if (h.startsWith("\xEF\xBB\xBF")) {
            repairUtf8 = true;
            return true;
        }
        if (h.size() < 2 && !atEnd)
            return false;
        if (h.startsWith("\xFE\xFF") || h.startsWith("\xFF\xFE") || h.startsWith(QByteArrayView("\0<", 2))
            || h.startsWith(QByteArrayView("<\0", 2)) || h.startsWith(QByteArrayView("\0\0", 2))) {
            repairUtf8 = false;
            asciiCompatible = false;
            return true;
        }
        const QByteArrayView opening = "<?xml";
        if (h.size() < opening.size() && opening.startsWith(h) && !atEnd)
            return false;
        if (!h.startsWith(opening)) {
            repairUtf8 = true;
            return true;
        }
        const qsizetype end = h.indexOf("?>");
        if (end < 0) {
            if (!atEnd && h.size() < 1024)
                return false;
            repairUtf8 = false; // no end to the declaration: expat says what is wrong
            return true;
        }
        const QByteArrayView declaration = h.first(end);
        const qsizetype at = declaration.indexOf("encoding");
        if (at < 0) {
            repairUtf8 = true;
            return true;
        }
        QByteArrayView rest = trimmedAscii(declaration.sliced(at + 8));
        if (rest.startsWith('='))
            rest = trimmedAscii(rest.sliced(1));
        QByteArray name;
        if (!rest.isEmpty() && (rest.front() == '"' || rest.front() == '\'')) {
            const qsizetype close = rest.indexOf(rest.front(), 1);
            if (close > 0)
                name = rest.sliced(1, close - 1).toByteArray().toLower();
        }
        repairUtf8 = name == "utf-8" || name == "utf8";
        return true;
    }

    void begin()
    {
        // A UTF-8 document is read as UTF-8 whatever else it might claim; any other is read in
        // the encoding it declares.
        parser = XML_ParserCreate(repairUtf8 ? "UTF-8" : nullptr);
        if (!parser)
            throw std::bad_alloc();
        XML_SetUserData(parser, this);
        XML_SetElementHandler(parser, &State::onStart, &State::onEnd);
        XML_SetUnknownEncodingHandler(parser, &State::onUnknownEncoding, nullptr);
        // No external entity or DTD is ever read; internal entities stay within expat's bounds
        // on amplification.
        XML_SetParamEntityParsing(parser, XML_PARAM_ENTITY_PARSING_NEVER);
    }

    void parse(const char* data, qsizetype size, bool last)
    {
        if (asciiCompatible) {
            const QByteArrayView kept = cutter.pass(QByteArrayView(data, size), cutBytes);
            data = kept.data();
            size = kept.size();
        }
        do {
            const int n = int(qMin<qsizetype>(size, 1 << 30));
            if (XML_Parse(parser, data, n, last && n == size) == XML_STATUS_ERROR) {
                // Found only at the end: everything before it was well formed.
                const XML_Error code = XML_GetErrorCode(parser);
                endedEarly = last && (code == XML_ERROR_NO_ELEMENTS || code == XML_ERROR_UNCLOSED_TOKEN
                                      || code == XML_ERROR_UNCLOSED_CDATA_SECTION || code == XML_ERROR_PARTIAL_CHAR);
                error = QStringLiteral("%1 at line %2, column %3")
                            .arg(QString::fromUtf8(XML_ErrorString(XML_GetErrorCode(parser))),
                                 QString::number(XML_GetCurrentLineNumber(parser)),
                                 QString::number(XML_GetCurrentColumnNumber(parser)));
                return;
            }
            data += n;
            size -= n;
        } while (size > 0);
    }

    void pass(QByteArrayView bytes, bool last)
    {
        if (!repairUtf8) {
            parse(bytes.data(), bytes.size(), last);
            return;
        }
        QByteArray joined;
        if (!carry.isEmpty()) {
            joined = std::exchange(carry, QByteArray());
            joined.append(bytes);
            bytes = joined;
        }
        if (!last) {
            const qsizetype complete = completeLength(bytes);
            if (complete < bytes.size()) {
                carry = bytes.sliced(complete).toByteArray();
                bytes.truncate(complete);
            }
        }
        if (isValidUtf8(bytes)) {
            parse(bytes.data(), bytes.size(), last);
        } else {
            const QByteArray repaired = QString::fromUtf8(bytes).toUtf8();
            parse(repaired.data(), repaired.size(), last);
        }
    }
};

XmltvReader::XmltvReader(QSet<QString> wanted, LocalDateTime from, LocalDateTime to) : _s(std::make_unique<State>())
{
    _s->wanted.reserve(wanted.size());
    for (const QString& id : wanted)
        _s->wanted.insert(id.toUtf8(), State::Wanted{id, -1});
    _s->from = from;
    _s->to = to;
}

XmltvReader::~XmltvReader() = default;

bool XmltvReader::feed(QByteArrayView bytes)
{
    if (_s->error || _s->finished)
        return !_s->error;
    if (bytes.isEmpty())
        return true;
    if (!_s->parser) {
        _s->head.append(bytes);
        if (!_s->decideEncoding(false))
            return true;
        _s->begin();
        const QByteArray first = std::exchange(_s->head, QByteArray());
        _s->pass(first, false);
        return !_s->error;
    }
    _s->pass(bytes, false);
    return !_s->error;
}

std::optional<QString> XmltvReader::finish()
{
    if (!_s->finished) {
        _s->finished = true;
        if (!_s->error) {
            QByteArray rest;
            if (!_s->parser) {
                _s->decideEncoding(true);
                _s->begin();
                rest = std::exchange(_s->head, QByteArray());
            }
            _s->pass(rest, true);
        }
        _s->guide.programmes.finish();
    }
    return _s->error;
}

bool XmltvReader::endedEarly() const { return _s->endedEarly; }

XmltvGuide XmltvReader::takeGuide()
{
    _s->guide.cut += std::exchange(_s->cutter.cut, 0);
    for (auto& w : _s->wanted)
        w.channel = -1; // the numbers go with the guide
    XmltvGuide next;
    next.programmes.packDescriptions(_s->packing);
    return std::exchange(_s->guide, std::move(next));
}

void XmltvReader::packDescriptions(bool on)
{
    _s->packing = on;
    _s->guide.programmes.packDescriptions(on);
}
const XmltvGuide& XmltvReader::guide() const { return _s->guide; }

XmltvReader::Outcome XmltvReader::parse(QByteArrayView bytes, QSet<QString> wanted, LocalDateTime from, LocalDateTime to)
{
    XmltvReader reader(std::move(wanted), from, to);
    reader.feed(bytes);
    Outcome out;
    out.error = reader.finish();
    out.guide = reader.takeGuide();
    return out;
}

} // namespace tavrin
