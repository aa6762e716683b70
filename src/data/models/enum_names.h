#pragma once
// Stored choices are written by name, in declaration order; a name table per enum gives both
// directions. Unknown names read as nothing so each caller applies its own default.

#include <QString>
#include <QStringView>
#include <array>
#include <optional>
#include <string_view>

namespace tavrin {

// Specialised next to each enum: static constexpr std::array<std::string_view, N> names, in the
// enum's declaration order.
template <class E>
struct EnumNames;

template <class E>
QString enumName(E value)
{
    const auto& names = EnumNames<E>::names;
    const auto i = static_cast<std::size_t>(value);
    if (i >= names.size())
        return QString();
    return QString::fromLatin1(names[i].data(), qsizetype(names[i].size()));
}

template <class E>
std::optional<E> enumFromName(QStringView name)
{
    const auto& names = EnumNames<E>::names;
    for (std::size_t i = 0; i < names.size(); ++i)
        if (name == QLatin1String(names[i].data(), qsizetype(names[i].size())))
            return static_cast<E>(i);
    return std::nullopt;
}

template <class E>
std::optional<E> enumFromName(const std::optional<QString>& name)
{
    if (!name)
        return std::nullopt;
    return enumFromName<E>(QStringView(*name));
}

template <class E>
constexpr std::size_t enumCount() { return EnumNames<E>::names.size(); }

} // namespace tavrin
