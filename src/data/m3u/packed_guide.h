#pragma once
// The programmes of a guide's channels held compactly: a guide of tens of thousands of channels
// keeps hundreds of thousands of programmes for as long as the playlist is signed in. Times are
// integers, each channel's identity is held once, and the texts lie as UTF-8 in shared blocks
// (no allocation of their own, and half the size of UTF-16 for the mostly Latin texts of guides).
// A programme becomes a Programme again only when its channel's list is asked for.

#include "core/local_date_time.h"
#include "data/models/programme.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace tavrin {

class PackedGuide {
public:
    // The channel's number: the same for every call with the same identity.
    int channel(const QString& id);
    // A programme of the channel; the texts in UTF-8, the title not empty, no description when
    // it is empty.
    void add(int channel, LocalDateTime start, LocalDateTime end, QByteArrayView title, QByteArrayView description);
    // Every list sorted by start (programmes that start together keep their order), and spare
    // room given back.
    void finish();

    // The identities of the channels with programmes, in order.
    QStringList channels() const;
    std::optional<int> find(const QString& id) const;
    const QString& identity(int channel) const { return _ids[size_t(channel)]; }
    // Channels with programmes.
    std::size_t size() const;
    qint64 count() const;
    // The channel's programmes in the order they were added (by start once finished).
    std::vector<Programme> programmes(int channel) const;
    // The same by identity; throws std::out_of_range for a channel it does not hold.
    std::vector<Programme> at(const QString& id) const;

    bool operator==(const PackedGuide& other) const;

private:
    struct Entry {
        qint64 startUs;
        qint64 endUs;
        quint32 block;  // where the texts lie: the title's length, the title, the description's
        quint32 offset; // length plus one (0: none) and the description
    };
    static constexpr qsizetype kBlockBytes = 256 * 1024;

    std::vector<QString> _ids;
    QHash<QString, int> _numbers;
    std::vector<std::vector<Entry>> _lists;
    // Filled in turn; a block is never grown past the room it was made with, so its bytes stay
    // where they are. Texts too long for a block get one of their own.
    std::vector<QByteArray> _blocks;
};

} // namespace tavrin
