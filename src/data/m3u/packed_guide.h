#pragma once
// The programmes of a guide's channels held compactly: a guide of tens of thousands of channels
// keeps hundreds of thousands of programmes for as long as the playlist is signed in. Times are
// integers, each channel's identity is held once, and the texts lie as UTF-8 in shared blocks
// (no allocation of their own, and half the size of UTF-16 for the mostly Latin texts of guides).
// Descriptions, the bulk of a guide's text, are deflated a channel's few kilobytes at a time and
// inflated again only when that channel's list is read; a few inflated blocks are kept for the
// reads that follow. A programme becomes a Programme again only when its channel's list is asked
// for. Built by one thread (deflating on a thread of its own); once built, it may be read from
// several threads at once.

#include "core/local_date_time.h"
#include "data/models/programme.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

namespace tavrin {

class PackedGuide {
public:
    PackedGuide();
    ~PackedGuide();
    PackedGuide(const PackedGuide& other);
    PackedGuide& operator=(const PackedGuide& other);
    PackedGuide(PackedGuide&& other) noexcept;
    PackedGuide& operator=(PackedGuide&& other) noexcept;

    // Whether descriptions added from now on are deflated (the default). A guide read on the
    // user-interface thread keeps them as they are: it is small, and deflating would hold the thread.
    void packDescriptions(bool on) { _packing = on; }

    // The channel's number: the same for every call with the same identity.
    int channel(const QString& id);
    // A programme of the channel; the texts in UTF-8, the title not empty, no description when
    // it is empty.
    void add(int channel, LocalDateTime start, LocalDateTime end, QByteArrayView title, QByteArrayView description);
    // Every list sorted by start (programmes that start together keep their order), the
    // descriptions still waiting deflated, and spare room given back.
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

    // A channel's descriptions are deflated together once they come to this many bytes (about a
    // day of long descriptions), or earlier once all the channels' waiting descriptions come to
    // waitingBytes (then the channels in turn, one whenever they come to it again): a guide that
    // comes slot after slot for every channel in turn still gets blocks of a few kilobytes, with
    // the memory they wait in bounded.
    static constexpr qsizetype packBytes = 16 * 1024;
    static constexpr qsizetype waitingBytes = 64 * 1024 * 1024;

private:
    struct Entry {
        qint64 startUs;
        qint64 endUs;
        // Where the texts lie: the title's length, the title, then 0 for no description, or the
        // description's length times two followed by the description, or that plus one followed
        // by the number of the pack it lies in and its offset in the inflated pack.
        quint32 block;
        quint32 offset;
    };
    static constexpr qsizetype kBlockBytes = 256 * 1024;
    // Inflated packs kept for the reads that follow: a few channels' days.
    static constexpr size_t kCachedPacks = 32;

    // A channel's descriptions waiting to be deflated into the pack numbered `pack`.
    struct Waiting {
        QByteArray text;
        quint32 pack = 0;
        qsizetype lastSize = 0; // of the channel's last pack: the room its next one is given at once
    };
    struct Packer;
    struct Cache;

    // Room for `need` bytes at the end of the last block (a new block when it lacks it).
    QByteArray& _room(qsizetype need);
    // The channel's waiting descriptions handed to the packing thread.
    void _pack(int channel);
    void _packNext(); // the next channel in turn with descriptions waiting
    void _packAll();
    // A pack deflated: its place in the blocks.
    void _place(quint32 pack, qsizetype size, const QByteArray& deflated);
    // The inflated text of a pack (its text as it is for one not yet deflated).
    QByteArray _unpacked(int channel, quint32 pack) const;

    std::vector<QString> _ids;
    QHash<QString, int> _numbers;
    std::vector<std::vector<Entry>> _lists;
    // Filled in turn; a block is never grown past the room it was made with, so its bytes stay
    // where they are. Texts too long for a block get one of their own. Deflated descriptions lie
    // there too, each pack as its inflated length, its deflated length and the raw deflate bytes.
    std::vector<QByteArray> _blocks;
    // Where each pack lies in the blocks (block, offset); kNowhere while it waits.
    std::vector<std::pair<quint32, quint32>> _packs;
    static constexpr quint32 kNowhere = 0xFFFFFFFF;
    std::vector<Waiting> _waiting; // by channel, while the guide is built
    qsizetype _waitingBytes = 0;
    size_t _sweep = 0; // the channel packed next at the bound
    // Texts being deflated, by pack, until their packs are placed.
    std::unordered_map<quint32, QByteArray> _unplaced;
    bool _packing = true;
    std::unique_ptr<Packer> _packer; // while the guide is built, once it has a pack to deflate
    std::unique_ptr<Cache> _cache;
};

} // namespace tavrin
