/*
 * Reads an XMLTV guide piece by piece through QXmlStreamReader and keeps the programmes of wanted
 * channels that overlap a time window. feed() holds back a character cut off at the end of a piece
 * and passes the rest to State::add(), whose readAvailable() pulls events that onStart() and
 * onEnd() turn into programmes. The first error is remembered and ends the reading. finish()
 * belongs after the last piece: it reads what was held back, reports a root that never closed and
 * sorts each channel by start, after which takeGuide() hands the guide over.
 */
#include "qt_xmltv_reader.h"

#include <QXmlStreamReader>
#include <algorithm>
#include <cstring>

namespace tavrin::test {

namespace {

// Where a multi-byte sequence cut off at the end of the bytes begins (the size when none is).
qsizetype completeLength(QByteArrayView bytes)
{
    const qsizetype n = bytes.size();
    // Four bytes back are enough, as no UTF-8 character is longer; a longer run of continuation
    // bytes has no lead and is left to the decoder as malformed.
    for (qsizetype k = n - 1; k >= 0 && k >= n - 4; --k) {
        const uchar c = uchar(bytes[k]);
        if ((c & 0xC0) == 0x80)
            continue; // a continuation byte: look further back for its lead
        if (c < 0xC0)
            return n;
        // The lead byte tells the length. For "caf\xC3" the lead is at k = 3 and needs 2 bytes,
        // but n - k is 1, so 3 is returned and the C3 waits for the next piece.
        const qsizetype need = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
        return n - k < need ? k : n;
    }
    return n;
}

enum class Collecting { none, title, desc };

} // namespace

struct QtXmltvReader::State {
    QXmlStreamReader xml;
    QSet<QString> wanted;
    LocalDateTime from, to;
    XmltvGuide guide;
    QByteArray carry; // the start of a sequence cut off at the end of the last piece
    std::optional<QString> error;
    int depth = 0;
    // Set once depth is back at 0; finish() takes a document that never got there as ended early.
    bool rootClosed = false;
    bool finished = false;

    // The programme being read.
    bool inProgramme = false;
    bool wantedChannel = false;
    QString channel;
    std::optional<LocalDateTime> start, stop;
    std::optional<QString> title, desc;
    Collecting collecting = Collecting::none;
    // Tells an element without any text from one whose text trims to nothing: the first leaves the
    // earlier value, the second empties it.
    bool collectedAny = false;
    QString buffer;

    void clearProgramme()
    {
        inProgramme = false;
        wantedChannel = false;
        channel.clear();
        start.reset();
        stop.reset();
        title.reset();
        desc.reset();
        collecting = Collecting::none;
        buffer.clear();
    }

    void onStart()
    {
        ++depth;
        const QStringView name = xml.name();
        if (name == QLatin1String("programme")) {
            clearProgramme();
            inProgramme = true;
            ++guide.seen;
            const QXmlStreamAttributes attributes = xml.attributes();
            const bool hasChannel = attributes.hasAttribute(QLatin1String("channel"));
            channel = attributes.value(QLatin1String("channel")).toString();
            // Programmes of other channels are never kept: their times and texts are not read.
            wantedChannel = hasChannel && wanted.contains(channel);
            if (wantedChannel) {
                if (attributes.hasAttribute(QLatin1String("start")))
                    start = XmltvReader::parseTime(attributes.value(QLatin1String("start")));
                if (attributes.hasAttribute(QLatin1String("stop")))
                    stop = XmltvReader::parseTime(attributes.value(QLatin1String("stop")));
            }
        } else if (wantedChannel && (name == QLatin1String("title") || name == QLatin1String("desc"))) {
            collecting = name == QLatin1String("title") ? Collecting::title : Collecting::desc;
            collectedAny = false;
            buffer.clear();
        }
    }

    void onEnd()
    {
        if (--depth == 0)
            rootClosed = true;
        const QStringView name = xml.name();
        if (name == QLatin1String("title") && collecting == Collecting::title) {
            // An empty element (such as a self-closing one) leaves the title as it was.
            if (collectedAny)
                title = buffer.trimmed();
            collecting = Collecting::none;
        } else if (name == QLatin1String("desc") && collecting == Collecting::desc) {
            if (collectedAny)
                desc = buffer.trimmed();
            collecting = Collecting::none;
        } else if (name == QLatin1String("programme")) {
            // The window is half open: a programme that stops exactly at from, or starts exactly
            // at to, is left out, while one that overlaps either edge is kept with its own times.
            if (inProgramme && wantedChannel && start && stop && *start < *stop && title && !title->isEmpty()
                && *stop > from && *start < to) {
                Programme p;
                p.channelId = channel;
                p.title = *title;
                p.start = *start;
                p.end = *stop;
                if (desc && !desc->isEmpty())
                    p.description = *desc;
                guide.programmes[channel].push_back(std::move(p));
                ++guide.kept;
            }
            // Clearing also resets wantedChannel, so a title or desc outside a programme is not
            // collected.
            clearProgramme();
        }
    }

    void readAvailable()
    {
        while (!xml.atEnd()) {
            switch (xml.readNext()) {
            case QXmlStreamReader::StartElement:
                onStart();
                break;
            case QXmlStreamReader::EndElement:
                onEnd();
                break;
            case QXmlStreamReader::Characters:
                if (collecting != Collecting::none) {
                    const QStringView text = xml.text();
                    if (!text.isEmpty()) {
                        buffer.append(text);
                        collectedAny = true;
                    }
                }
                break;
            default:
                break;
            }
        }
        // Running out of input between pieces shows as a premature end, from which the parser
        // recovers when more data is added; storing it would fail each guide that comes in pieces.
        if (xml.hasError() && xml.error() != QXmlStreamReader::PrematureEndOfDocumentError)
            error = xml.errorString();
    }

    void add(QByteArray bytes)
    {
        // Malformed bytes are decoded to replacement characters and encoded again, so that they do
        // not end the parse. This needs whole characters, which is why feed() cuts the piece
        // first.
        if (isValidUtf8(bytes))
            xml.addData(bytes);
        else
            xml.addData(QString::fromUtf8(bytes).toUtf8());
        readAvailable();
    }
};

QtXmltvReader::QtXmltvReader(QSet<QString> wanted, LocalDateTime from, LocalDateTime to) : _s(std::make_unique<State>())
{
    _s->wanted = std::move(wanted);
    _s->from = from;
    _s->to = to;
    // The text is UTF-8 whatever the document declares; an empty text piece fixes that.
    _s->xml.addData(QString());
    // Without namespace processing a prefix that was never declared is no error.
    _s->xml.setNamespaceProcessing(false);
}

// Defined here because the unique_ptr can only delete State where the type is complete.
QtXmltvReader::~QtXmltvReader() = default;

bool QtXmltvReader::feed(QByteArrayView utf8)
{
    // After an error, or after finish(), further bytes are ignored and the answer only repeats
    // whether an error stands.
    if (_s->error || _s->finished)
        return !_s->error;
    if (utf8.isEmpty())
        return true;
    QByteArray bytes;
    if (_s->carry.isEmpty()) {
        bytes = utf8.toByteArray();
    } else {
        bytes = std::exchange(_s->carry, QByteArray());
        bytes.append(utf8);
    }
    const qsizetype complete = completeLength(bytes);
    if (complete < bytes.size()) {
        _s->carry = bytes.sliced(complete);
        bytes.truncate(complete);
    }
    if (!bytes.isEmpty())
        _s->add(std::move(bytes));
    return !_s->error;
}

std::optional<QString> QtXmltvReader::finish()
{
    if (!_s->finished) {
        _s->finished = true;
        // A sequence still incomplete here will never be completed, so add() turns it into a
        // replacement character.
        if (!_s->error && !_s->carry.isEmpty())
            _s->add(std::exchange(_s->carry, QByteArray()));
        if (!_s->error && !_s->rootClosed)
            _s->error = _s->xml.hasError() ? _s->xml.errorString() : QStringLiteral("the guide ended early");
        // Done after an error too, so that a partial guide is in order; the stable sort keeps
        // programmes of equal start in document order.
        for (auto& [channel, list] : _s->guide.programmes)
            std::stable_sort(list.begin(), list.end(), [](const Programme& a, const Programme& b) { return a.start < b.start; });
    }
    return _s->error;
}

// Leaves an empty guide behind, so a second call returns nothing of the first.
XmltvGuide QtXmltvReader::takeGuide() { return std::exchange(_s->guide, XmltvGuide{}); }
} // namespace tavrin::test
