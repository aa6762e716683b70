#pragma once
// Reads an XMLTV programme guide as it arrives, piece by piece, through expat, and keeps only the
// programmes of the wanted channels that overlap a time window. The document is never held: only
// the programme being read and the programmes kept. The document's declared encoding is honoured.
// Nothing is fetched while reading (no external entities, no external DTD), and entity expansion
// is bounded.

#include "core/local_date_time.h"
#include "data/m3u/packed_guide.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QSet>
#include <QString>
#include <QStringView>
#include <memory>
#include <optional>
#include <vector>

namespace tavrin {

struct XmltvGuide {
    PackedGuide programmes; // by channel identity, each list by start
    qint64 seen = 0; // programme elements met
    qint64 kept = 0;
    qint64 cut = 0;  // texts and attribute values cut at maxValueBytes
};

class XmltvReader {
public:
    XmltvReader(QSet<QString> wanted, LocalDateTime from, LocalDateTime to);
    ~XmltvReader();
    XmltvReader(const XmltvReader&) = delete;
    XmltvReader& operator=(const XmltvReader&) = delete;

    // The next piece of the document's bytes, in the encoding it declares (UTF-8 when it declares
    // none; malformed UTF-8 sequences read as replacement characters). False once the document is
    // found malformed.
    bool feed(QByteArrayView bytes);
    // The end of the document: nothing when it was whole and well formed, else the reader's error.
    std::optional<QString> finish();
    // The document was well formed as far as it went but ended before its root element closed:
    // the programmes read so far are sound, the guide is not whole.
    bool endedEarly() const;

    // A title, a description or an attribute value beyond this many bytes is cut there: a
    // hostile guide must not make the reader hold one value of hundreds of megabytes.
    static constexpr qsizetype maxValueBytes = 64 * 1024;
    // Whether the descriptions kept are deflated as they come (the default): see
    // PackedGuide::packDescriptions.
    void packDescriptions(bool on);
    // The guide read so far; after finish() the whole guide with every list sorted by start.
    XmltvGuide takeGuide();
    const XmltvGuide& guide() const;

    // A whole document at once.
    struct Outcome {
        XmltvGuide guide;
        std::optional<QString> error;
    };
    static Outcome parse(QByteArrayView bytes, QSet<QString> wanted, LocalDateTime from, LocalDateTime to);

    // "20250307210000 +0100": fourteen digits of UTC wall-clock time and an optional offset.
    static std::optional<LocalDateTime> parseTime(QStringView text);

private:
    struct State;
    std::unique_ptr<State> _s;
};

// Whether the bytes are well-formed UTF-8 (no overlong forms, surrogates or values past
// U+10FFFF). Exposed for tests.
bool isValidUtf8(QByteArrayView bytes);
// What QString::fromUtf8(bytes).trimmed().toUtf8() holds: for well-formed UTF-8 the part of the
// bytes between the white space at either end, found on the bytes; otherwise the decoded text
// trimmed, in repaired. Exposed for tests.
QByteArrayView trimmedUtf8(QByteArrayView bytes, QByteArray& repaired);

} // namespace tavrin
