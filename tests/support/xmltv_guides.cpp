/*
 * Builds XMLTV text in which everything follows from the channel and programme numbers, so equal
 * arguments give equal bytes. guide() joins head(), appendProgrammes() and tail(). A caller can
 * also append in batches between the other two, if channels stays the same and each batch starts
 * where the last one ended. wanted() and at() use the same ids and start time, so their results
 * match the text.
 */
#include "xmltv_guides.h"

#include <QDateTime>

namespace tavrin::test::guides {

namespace {

const char* const kWords[] = {"News", "Sport", "Cinema", "Kids", "Music", "Docu", "Drama", "Comedy", "Travel", "Food",
                              "Héros", "Noche", "Straße", "Kraków", "Zürich", "Ñandú", "Weather", "Nature", "Retro", "Live"};
constexpr int kWordCount = int(sizeof kWords / sizeof *kWords);

// XMLTV times: "yyyyMMddHHmmss +0000".
QByteArray stamp(qint64 secs)
{
    return QDateTime::fromSecsSinceEpoch(secs, Qt::UTC).toString(QStringLiteral("yyyyMMddHHmmss")).toLatin1() + " +0000";
}

} // namespace

QByteArray head(int channels)
{
    QByteArray out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE tv SYSTEM \"xmltv.dtd\">\n<tv generator-info-name=\"bench\">\n";
    for (int c = 0; c < channels; ++c)
        out += "  <channel id=\"ch" + QByteArray::number(c) + ".uk\"><display-name>Channel " + QByteArray::number(c)
            + "</display-name></channel>\n";
    return out;
}

void appendProgrammes(QByteArray& out, qint64 first, qint64 count, int channels)
{
    for (qint64 k = first; k < first + count; ++k) {
        // Channels must be above zero. With 3 channels, programme 7 falls in slot 2 on channel 1
        // and starts an hour after kStart.
        const qint64 slot = k / channels;
        const int channel = int(k % channels);
        const qint64 start = kStart + slot * kSlot;
        const QByteArray id = "ch" + QByteArray::number(channel) + ".uk";
        // The divisors make the words change at different rates: programme 7 is titled "Comedy
        // &amp; Sport 7" in the text, with category News. The entity gives readers something to
        // decode.
        out += "  <programme start=\"" + stamp(start) + "\" stop=\"" + stamp(start + kSlot) + "\" channel=\"" + id
            + "\">\n    <title lang=\"en\">" + kWords[k % kWordCount] + " &amp; " + kWords[(k / 7) % kWordCount] + " "
            + QByteArray::number(k) + "</title>\n    <desc lang=\"en\">Episode " + QByteArray::number(slot)
            + " of a long-running series about " + kWords[(k / 3) % kWordCount]
            + ", with guests, reports and what happens next.</desc>\n    <category lang=\"en\">"
            + kWords[(k / 11) % kWordCount] + "</category>\n  </programme>\n";
    }
}

QByteArray tail() { return "</tv>\n"; }

QByteArray guide(int channels, qint64 programmes)
{
    QByteArray out = head(channels);
    appendProgrammes(out, 0, programmes, channels);
    return out + tail();
}

QSet<QString> wanted(int channels, int every)
{
    QSet<QString> out;
    // The step must be positive, or the loop would not end. wanted(10, 4) gives ch0.uk, ch4.uk and
    // ch8.uk.
    for (int c = 0; c < channels; c += every)
        out.insert(QStringLiteral("ch%1.uk").arg(c));
    return out;
}

// Converted to an integer only after scaling to milliseconds, so fractions count: 1.5 hours is
// 5,400,000 ms.
LocalDateTime at(double hours) { return LocalDateTime::fromEpochMs(qint64((kStart + hours * 3600) * 1000)); }

} // namespace tavrin::test::guides
