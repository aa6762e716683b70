#include "data/m3u/packed_guide.h"

#include "core/huffman_deflate.h"
#include "core/work_pools.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <libdeflate.h>

namespace tavrin {

namespace {

// Writes n where out points, seven bits a byte; returns where the next byte goes.
char* putLength(char* out, quint64 n)
{
    while (n >= 0x80) {
        *out++ = char(0x80 | (n & 0x7F));
        n >>= 7;
    }
    *out++ = char(n);
    return out;
}

char* putBytes(char* out, QByteArrayView bytes)
{
    if (!bytes.isEmpty())
        std::memcpy(out, bytes.data(), size_t(bytes.size()));
    return out + bytes.size();
}

quint64 takeLength(const char*& p)
{
    quint64 n = 0;
    int shift = 0;
    while (true) {
        const uchar c = uchar(*p++);
        n |= quint64(c & 0x7F) << shift;
        if (!(c & 0x80))
            return n;
        shift += 7;
    }
}

int lengthBytes(quint64 n)
{
    int k = 1;
    while (n >= 0x80) {
        n >>= 7;
        ++k;
    }
    return k;
}

} // namespace

// Deflates packs on a thread of its own while the guide is read, so that reading and deflating
// each have a core. Texts wait here up to kQueuedBytes; the reader waits beyond that, which
// bounds the memory they take on their way.
struct PackedGuide::Packer {
    struct Job {
        quint32 pack;
        QByteArray text;
    };
    struct Done {
        quint32 pack;
        qsizetype size;
        QByteArray deflated;
    };
    static constexpr qsizetype kQueuedBytes = 4 * 1024 * 1024;
    // A reader held at kQueuedBytes goes on once the queue is down to this: on a busy or single
    // core, going on after every pack would switch between the threads twice a pack.
    static constexpr qsizetype kResumeBytes = kQueuedBytes / 2;
    // The thread is woken once this much waits, not for every pack: on a busy or single core each
    // wake-up is a switch between the threads.
    static constexpr qsizetype kBatchBytes = 256 * 1024;

    std::mutex mutex;
    std::condition_variable work; // the packing thread waits on it
    std::condition_variable room; // the reader waits on it
    std::deque<Job> jobs;
    qsizetype queued = 0;
    bool busy = false;
    bool stopping = false;
    bool idle = false;          // the packing thread waits for work
    bool readerWaits = false;   // for the queue to come down to kResumeBytes
    bool readerWaitsAll = false; // for every pack handed over
    std::vector<Done> done;
    std::optional<std::string> failure;
    std::thread thread; // last: starts once the rest is made

    Packer()
        : thread([this] {
              runBelowInterface();
              run();
          })
    {
    }
    ~Packer()
    {
        {
            std::lock_guard lock(mutex);
            stopping = true;
        }
        work.notify_one();
        thread.join();
    }

    void submit(quint32 pack, QByteArray text)
    {
        std::unique_lock lock(mutex);
        if (queued >= kQueuedBytes && !failure) {
            readerWaits = true;
            room.wait(lock, [this] { return queued <= kResumeBytes || failure; });
            readerWaits = false;
        }
        if (failure)
            throw std::runtime_error(*failure);
        queued += text.size();
        jobs.push_back(Job{pack, std::move(text)});
        const bool wake = idle && queued >= kBatchBytes;
        if (wake)
            idle = false;
        lock.unlock();
        if (wake)
            work.notify_one();
    }

    // The packs deflated so far; with `all`, once every pack handed over is.
    std::vector<Done> take(bool all)
    {
        std::unique_lock lock(mutex);
        if (all && !((jobs.empty() && !busy) || failure)) {
            readerWaitsAll = true;
            const bool wake = idle; // the last batch, however small
            idle = false;
            lock.unlock();
            if (wake)
                work.notify_one();
            lock.lock();
            room.wait(lock, [this] { return (jobs.empty() && !busy) || failure; });
            readerWaitsAll = false;
        }
        if (failure)
            throw std::runtime_error(*failure);
        return std::exchange(done, {});
    }

    void run()
    {
        // Literals only, with a Huffman code made for each pack: on one core a small part of reading
        // the guide (libdeflate's fastest level cost two thirds of expat's own time), for packs
        // about a third larger. They inflate as any deflate stream.
        HuffmanDeflater deflater;
        std::unique_lock lock(mutex);
        while (true) {
            if (!stopping && jobs.empty()) {
                idle = true;
                work.wait(lock, [this] { return stopping || !idle; });
                idle = false;
            }
            if (stopping)
                return;
            if (jobs.empty())
                continue;
            Job job = std::move(jobs.front());
            jobs.pop_front();
            busy = true;
            lock.unlock();
            QByteArray deflated;
            std::optional<std::string> failed;
            try {
                deflated = deflater.deflated(job.text);
            } catch (const std::exception& e) {
                failed = e.what();
            }
            lock.lock();
            busy = false;
            queued -= job.text.size();
            if (failed)
                failure = std::move(failed);
            else
                done.push_back(Done{job.pack, job.text.size(), std::move(deflated)});
            // The reader is woken only when what it waits for has come.
            const bool wake = (readerWaits && (queued <= kResumeBytes || failure))
                || (readerWaitsAll && ((jobs.empty()) || failure));
            if (wake) {
                lock.unlock();
                room.notify_one();
                lock.lock();
            }
        }
    }
};

// The packs inflated last, the latest at the back; shared by the threads reading the guide.
struct PackedGuide::Cache {
    std::mutex mutex;
    std::vector<std::pair<quint32, QByteArray>> packs;
};

PackedGuide::PackedGuide() : _cache(std::make_unique<Cache>()) {}

PackedGuide::~PackedGuide() = default;

PackedGuide::PackedGuide(const PackedGuide& other)
    : _ids(other._ids), _numbers(other._numbers), _lists(other._lists), _blocks(other._blocks), _packs(other._packs),
      _waiting(other._waiting), _waitingBytes(other._waitingBytes), _packing(other._packing), _cache(std::make_unique<Cache>())
{
    // Packs on their way in the other guide's thread are deflated here again for this one.
    if (!other._unplaced.empty()) {
        HuffmanDeflater deflater;
        for (const auto& [pack, text] : other._unplaced)
            _place(pack, text.size(), deflater.deflated(text));
    }
}

PackedGuide& PackedGuide::operator=(const PackedGuide& other)
{
    if (this != &other)
        *this = PackedGuide(other);
    return *this;
}

PackedGuide::PackedGuide(PackedGuide&& other) noexcept = default;
PackedGuide& PackedGuide::operator=(PackedGuide&& other) noexcept = default;

int PackedGuide::channel(const QString& id)
{
    const auto found = _numbers.constFind(id);
    if (found != _numbers.cend())
        return found.value();
    const int n = int(_ids.size());
    _ids.push_back(id);
    _numbers.insert(id, n);
    _lists.emplace_back();
    return n;
}

QByteArray& PackedGuide::_room(qsizetype need)
{
    if (_blocks.empty() || _blocks.back().capacity() - _blocks.back().size() < need) {
        QByteArray block;
        block.reserve(qMax(need, kBlockBytes));
        _blocks.push_back(std::move(block));
    }
    return _blocks.back();
}

void PackedGuide::add(int channel, LocalDateTime start, LocalDateTime end, QByteArrayView title, QByteArrayView description)
{
    const bool packed = _packing && !description.isEmpty();
    quint32 pack = 0;
    quint64 within = 0;
    if (packed) {
        if (_waiting.size() < _lists.size())
            _waiting.resize(_lists.size());
        Waiting& waiting = _waiting[size_t(channel)];
        if (waiting.text.isEmpty()) {
            waiting.pack = quint32(_packs.size());
            _packs.emplace_back(kNowhere, 0);
            // Room for as much as the last pack held and a description more: a pack is not
            // grown step by step, each step a copy into fresh memory.
            if (waiting.lastSize > 0)
                waiting.text.reserve(qMin(waiting.lastSize, packBytes) + qMax(description.size(), waiting.lastSize / 8));
        }
        pack = waiting.pack;
        within = quint64(waiting.text.size());
    }
    const quint64 code = description.isEmpty() ? 0 : (quint64(description.size()) << 1) | (packed ? 1 : 0);
    const qsizetype need = lengthBytes(quint64(title.size())) + title.size() + lengthBytes(code)
        + (packed ? lengthBytes(pack) + lengthBytes(within) : description.size());
    QByteArray& block = _room(need);
    const qsizetype at = block.size();
    // Written in place in the room made for it: one call into the array, not one a field.
    block.resize(at + need);
    char* out = block.data() + at;
    out = putLength(out, quint64(title.size()));
    out = putBytes(out, title);
    out = putLength(out, code);
    if (packed) {
        out = putLength(out, pack);
        putLength(out, within);
    } else {
        putBytes(out, description);
    }
    _lists[size_t(channel)].push_back(Entry{start.epochUs(), end.epochUs(), quint32(_blocks.size() - 1), quint32(at)});
    if (!packed)
        return;
    QByteArray& text = _waiting[size_t(channel)].text;
    text.append(description);
    _waitingBytes += description.size();
    if (text.size() >= packBytes)
        _pack(channel);
    // At the bound the channels are packed in turn, one whenever the waiting texts come to it
    // again: packs are handed over as fast as texts come (the packing thread works while this one
    // reads), and each channel's waits about twice the bound's share of a channel.
    while (_waitingBytes >= waitingBytes)
        _packNext();
}

void PackedGuide::_packNext()
{
    for (size_t n = 0; n < _waiting.size(); ++n) {
        const size_t c = _sweep++ % _waiting.size();
        if (!_waiting[c].text.isEmpty()) {
            _pack(int(c));
            return;
        }
    }
}

void PackedGuide::_pack(int channel)
{
    Waiting& waiting = _waiting[size_t(channel)];
    if (waiting.text.isEmpty())
        return;
    if (!_packer)
        _packer = std::make_unique<Packer>();
    _waitingBytes -= waiting.text.size();
    waiting.lastSize = waiting.text.size();
    _unplaced.emplace(waiting.pack, waiting.text);
    // Its room goes back once deflated, not when the guide is finished.
    _packer->submit(waiting.pack, std::exchange(waiting.text, QByteArray()));
    for (Packer::Done& done : _packer->take(false))
        _place(done.pack, done.size, done.deflated);
}

void PackedGuide::_place(quint32 pack, qsizetype size, const QByteArray& deflated)
{
    const qsizetype need = lengthBytes(quint64(size)) + lengthBytes(quint64(deflated.size())) + deflated.size();
    QByteArray& block = _room(need);
    const qsizetype at = block.size();
    block.resize(at + need);
    char* out = block.data() + at;
    out = putLength(out, quint64(size));
    out = putLength(out, quint64(deflated.size()));
    putBytes(out, deflated);
    _packs[pack] = {quint32(_blocks.size() - 1), quint32(at)};
    _unplaced.erase(pack);
}

void PackedGuide::_packAll()
{
    for (size_t c = 0; c < _waiting.size(); ++c)
        _pack(int(c));
}

QByteArray PackedGuide::_unpacked(int channel, quint32 pack) const
{
    const auto [block, offset] = _packs[pack];
    if (block == kNowhere) {
        const auto onItsWay = _unplaced.find(pack);
        return onItsWay != _unplaced.end() ? onItsWay->second : _waiting[size_t(channel)].text;
    }
    if (_cache) {
        std::lock_guard lock(_cache->mutex);
        auto& packs = _cache->packs;
        const auto found = std::find_if(packs.begin(), packs.end(), [pack](const auto& p) { return p.first == pack; });
        if (found != packs.end()) {
            std::rotate(found, found + 1, packs.end());
            return packs.back().second;
        }
    }
    // Inflated outside the lock: other threads' reads need not wait for it.
    const char* at = _blocks[block].constData() + offset;
    const auto size = qsizetype(takeLength(at));
    const auto packedSize = qsizetype(takeLength(at));
    QByteArray text(size, Qt::Uninitialized);
    libdeflate_decompressor* d = libdeflate_alloc_decompressor();
    if (!d)
        throw std::runtime_error("the guide's descriptions cannot be inflated");
    size_t got = 0;
    const libdeflate_result result = libdeflate_deflate_decompress(d, at, size_t(packedSize), text.data(), size_t(size), &got);
    libdeflate_free_decompressor(d);
    const bool whole = result == LIBDEFLATE_SUCCESS && qsizetype(got) == size;
    if (!whole)
        throw std::runtime_error("the guide's descriptions cannot be inflated");
    if (_cache) {
        std::lock_guard lock(_cache->mutex);
        auto& packs = _cache->packs;
        if (std::none_of(packs.begin(), packs.end(), [pack](const auto& p) { return p.first == pack; })) {
            if (packs.size() >= kCachedPacks)
                packs.erase(packs.begin());
            packs.emplace_back(pack, text);
        }
    }
    return text;
}

void PackedGuide::finish()
{
    const auto byStart = [](const Entry& a, const Entry& b) { return a.startUs < b.startUs; };
    _packAll();
    if (_packer) {
        for (Packer::Done& done : _packer->take(true))
            _place(done.pack, done.size, done.deflated);
        _packer.reset();
    }
    _waiting = {};
    _waitingBytes = 0;
    _packs.shrink_to_fit();
    for (std::vector<Entry>& list : _lists) {
        if (!std::is_sorted(list.begin(), list.end(), byStart)) // guides mostly come in order
            std::stable_sort(list.begin(), list.end(), byStart);
        list.shrink_to_fit();
    }
    if (!_blocks.empty() && _blocks.back().size() < _blocks.back().capacity())
        _blocks.back().squeeze();
}

QStringList PackedGuide::channels() const
{
    QStringList out;
    out.reserve(qsizetype(_ids.size()));
    for (size_t i = 0; i < _ids.size(); ++i)
        if (!_lists[i].empty())
            out.append(_ids[i]);
    std::sort(out.begin(), out.end());
    return out;
}

std::optional<int> PackedGuide::find(const QString& id) const
{
    const auto found = _numbers.constFind(id);
    if (found == _numbers.cend())
        return std::nullopt;
    return found.value();
}

std::size_t PackedGuide::size() const
{
    return size_t(std::count_if(_lists.begin(), _lists.end(), [](const auto& list) { return !list.empty(); }));
}

qint64 PackedGuide::count() const
{
    qint64 n = 0;
    for (const auto& list : _lists)
        n += qint64(list.size());
    return n;
}

std::vector<Programme> PackedGuide::programmes(int channel) const
{
    std::vector<Programme> out;
    if (channel < 0 || size_t(channel) >= _lists.size())
        return out;
    const std::vector<Entry>& list = _lists[size_t(channel)];
    out.reserve(list.size());
    quint32 lastPack = kNowhere;
    QByteArray unpacked; // the pack the last description lay in
    for (const Entry& e : list) {
        Programme& p = out.emplace_back();
        p.channelId = _ids[size_t(channel)];
        p.start = LocalDateTime::fromEpochUs(e.startUs);
        p.end = LocalDateTime::fromEpochUs(e.endUs);
        const char* at = _blocks[e.block].constData() + e.offset;
        const auto titleLength = qsizetype(takeLength(at));
        p.title = QString::fromUtf8(at, titleLength);
        at += titleLength;
        const quint64 code = takeLength(at);
        if (code == 0)
            continue;
        const auto length = qsizetype(code >> 1);
        if (!(code & 1)) {
            p.description = QString::fromUtf8(at, length);
            continue;
        }
        const auto pack = quint32(takeLength(at));
        const auto within = qsizetype(takeLength(at));
        if (pack != lastPack) {
            unpacked = _unpacked(channel, pack);
            lastPack = pack;
        }
        p.description = QString::fromUtf8(unpacked.constData() + within, length);
    }
    return out;
}

std::vector<Programme> PackedGuide::at(const QString& id) const
{
    const std::optional<int> n = find(id);
    if (!n || _lists[size_t(*n)].empty())
        throw std::out_of_range("no programmes for this channel");
    return programmes(*n);
}

bool PackedGuide::operator==(const PackedGuide& other) const
{
    const QStringList ids = channels();
    if (ids != other.channels())
        return false;
    for (const QString& id : ids)
        if (at(id) != other.at(id))
            return false;
    return true;
}

} // namespace tavrin
