#include "data/m3u/xmltv_reader.h"

#include <QXmlStreamReader>
#include <algorithm>
#include <cstring>

namespace tavrin {

bool isValidUtf8(QByteArrayView bytes)
{
    const auto* p = reinterpret_cast<const uchar*>(bytes.data());
    const qsizetype n = bytes.size();
    qsizetype i = 0;
    while (i < n) {
        while (i + 8 <= n) {
            quint64 word;
            std::memcpy(&word, p + i, 8);
            if (word & 0x8080808080808080ULL)
                break;
            i += 8;
        }
        if (i >= n)
            break;
        const uchar c = p[i];
        if (c < 0x80) {
            ++i;
        } else if (c < 0xC2) {
            return false;
        } else if (c < 0xE0) {
            if (i + 1 >= n || (p[i + 1] & 0xC0) != 0x80)
                return false;
            i += 2;
        } else if (c < 0xF0) {
            if (i + 2 >= n)
                return false;
            const uchar c1 = p[i + 1];
            if ((c1 & 0xC0) != 0x80 || (c == 0xE0 && c1 < 0xA0) || (c == 0xED && c1 > 0x9F) || (p[i + 2] & 0xC0) != 0x80)
                return false;
            i += 3;
        } else if (c < 0xF5) {
            if (i + 3 >= n)
                return false;
            const uchar c1 = p[i + 1];
            if ((c1 & 0xC0) != 0x80 || (c == 0xF0 && c1 < 0x90) || (c == 0xF4 && c1 > 0x8F) || (p[i + 2] & 0xC0) != 0x80
                || (p[i + 3] & 0xC0) != 0x80)
                return false;
            i += 4;
        } else {
            return false;
        }
    }
    return true;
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

bool readNumber(QStringView text, qsizetype from, qsizetype count, int& out)
{
    int value = 0;
    for (qsizetype i = from; i < from + count; ++i) {
        const char16_t c = text[i].unicode();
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

} // namespace

std::optional<LocalDateTime> XmltvReader::parseTime(QStringView text)
{
    text = text.trimmed();
    if (text.size() < 14)
        return std::nullopt;
    int year, month, day, hour, minute, second;
    if (!readNumber(text, 0, 4, year) || !readNumber(text, 4, 2, month) || !readNumber(text, 6, 2, day)
        || !readNumber(text, 8, 2, hour) || !readNumber(text, 10, 2, minute) || !readNumber(text, 12, 2, second))
        return std::nullopt;
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 59)
        return std::nullopt;
    qint64 secs = daysFromCivil(year, unsigned(month), unsigned(day)) * 86400 + hour * 3600 + minute * 60 + second;

    const QStringView rest = text.sliced(14).trimmed();
    if (!rest.isEmpty() && (rest.front() == u'+' || rest.front() == u'-')) {
        QString digits;
        for (QChar c : rest.sliced(1))
            if (c != u':')
                digits.append(c);
        int offsetHours, offsetMinutes;
        if (digits.size() >= 4 && readNumber(digits, 0, 2, offsetHours) && readNumber(digits, 2, 2, offsetMinutes)) {
            const qint64 offset = offsetHours * 3600 + offsetMinutes * 60;
            secs += rest.front() == u'+' ? -offset : offset;
        }
    }
    return LocalDateTime::fromEpochMs(secs * 1000);
}

struct XmltvReader::State {
    QXmlStreamReader xml;
    QSet<QString> wanted;
    LocalDateTime from, to;
    XmltvGuide guide;
    QByteArray carry; // the start of a sequence cut off at the end of the last piece
    std::optional<QString> error;
    int depth = 0;
    bool rootClosed = false;
    bool finished = false;

    // The programme being read.
    bool inProgramme = false;
    bool wantedChannel = false;
    QString channel;
    std::optional<LocalDateTime> start, stop;
    std::optional<QString> title, desc;
    Collecting collecting = Collecting::none;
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
                    start = parseTime(attributes.value(QLatin1String("start")));
                if (attributes.hasAttribute(QLatin1String("stop")))
                    stop = parseTime(attributes.value(QLatin1String("stop")));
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
        if (xml.hasError() && xml.error() != QXmlStreamReader::PrematureEndOfDocumentError)
            error = xml.errorString();
    }

    void add(QByteArray bytes)
    {
        if (isValidUtf8(bytes))
            xml.addData(bytes);
        else
            xml.addData(QString::fromUtf8(bytes).toUtf8());
        readAvailable();
    }
};

XmltvReader::XmltvReader(QSet<QString> wanted, LocalDateTime from, LocalDateTime to) : _s(std::make_unique<State>())
{
    _s->wanted = std::move(wanted);
    _s->from = from;
    _s->to = to;
    // The text is UTF-8 whatever the document declares; an empty text piece fixes that.
    _s->xml.addData(QString());
    _s->xml.setNamespaceProcessing(false);
}

XmltvReader::~XmltvReader() = default;

bool XmltvReader::feed(QByteArrayView utf8)
{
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

std::optional<QString> XmltvReader::finish()
{
    if (!_s->finished) {
        _s->finished = true;
        if (!_s->error && !_s->carry.isEmpty())
            _s->add(std::exchange(_s->carry, QByteArray()));
        if (!_s->error && !_s->rootClosed)
            _s->error = _s->xml.hasError() ? _s->xml.errorString() : QStringLiteral("the guide ended early");
        for (auto& [channel, list] : _s->guide.programmes)
            std::stable_sort(list.begin(), list.end(), [](const Programme& a, const Programme& b) { return a.start < b.start; });
    }
    return _s->error;
}

XmltvGuide XmltvReader::takeGuide() { return std::exchange(_s->guide, XmltvGuide{}); }
const XmltvGuide& XmltvReader::guide() const { return _s->guide; }

XmltvReader::Outcome XmltvReader::parse(QByteArrayView utf8, QSet<QString> wanted, LocalDateTime from, LocalDateTime to)
{
    XmltvReader reader(std::move(wanted), from, to);
    reader.feed(utf8);
    Outcome out;
    out.error = reader.finish();
    out.guide = reader.takeGuide();
    return out;
}

} // namespace tavrin
