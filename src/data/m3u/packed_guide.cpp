#include "data/m3u/packed_guide.h"

#include <algorithm>
#include <stdexcept>

namespace tavrin {

namespace {

void putLength(QByteArray& out, quint64 n)
{
    while (n >= 0x80) {
        out.append(char(0x80 | (n & 0x7F)));
        n >>= 7;
    }
    out.append(char(n));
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

void PackedGuide::add(int channel, LocalDateTime start, LocalDateTime end, QByteArrayView title, QByteArrayView description)
{
    const quint64 descLength = description.isEmpty() ? 0 : quint64(description.size()) + 1;
    const qsizetype need = lengthBytes(quint64(title.size())) + title.size() + lengthBytes(descLength) + description.size();
    if (_blocks.empty() || _blocks.back().capacity() - _blocks.back().size() < need) {
        QByteArray block;
        block.reserve(qMax(need, kBlockBytes));
        _blocks.push_back(std::move(block));
    }
    QByteArray& block = _blocks.back();
    const qsizetype at = block.size();
    putLength(block, quint64(title.size()));
    block.append(title);
    putLength(block, descLength);
    block.append(description);
    _lists[size_t(channel)].push_back(Entry{start.epochUs(), end.epochUs(), quint32(_blocks.size() - 1), quint32(at)});
}

void PackedGuide::finish()
{
    const auto byStart = [](const Entry& a, const Entry& b) { return a.startUs < b.startUs; };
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
    for (const Entry& e : list) {
        Programme& p = out.emplace_back();
        p.channelId = _ids[size_t(channel)];
        p.start = LocalDateTime::fromEpochUs(e.startUs);
        p.end = LocalDateTime::fromEpochUs(e.endUs);
        const char* at = _blocks[e.block].constData() + e.offset;
        const auto titleLength = qsizetype(takeLength(at));
        p.title = QString::fromUtf8(at, titleLength);
        at += titleLength;
        if (const auto descLength = qsizetype(takeLength(at)); descLength > 0)
            p.description = QString::fromUtf8(at, descLength - 1);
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
