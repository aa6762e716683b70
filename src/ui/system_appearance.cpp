/*
 * Keeps one dark-or-light flag, fed from the portal by an asynchronous read at construction and by
 * the change signal afterwards. Both answers pass through darkFromPortal and then _set, which
 * fills a missing one from the palette and signals only a real change. Until an answer comes, the
 * flag holds the palette's hint.
 */
#include "ui/system_appearance.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QPalette>
#include <QPointer>

namespace tavrin {
namespace {
const QString kGroup = QStringLiteral("org.freedesktop.appearance");
const QString kKey = QStringLiteral("color-scheme");
} // namespace

SystemAppearance::SystemAppearance(QDBusConnection bus, QObject* parent)
    : QObject(parent)
    , _bus(std::move(bus))
{
    if (!_bus.isConnected())
        return;
    // Subscribed before the read is sent, so that a change made in between is not missed.
    _bus.connect(QString::fromLatin1(portalService), QString::fromLatin1(portalPath),
                 QString::fromLatin1(portalInterface), QStringLiteral("SettingChanged"), this,
                 SLOT(_onSettingChanged(QDBusMessage)));
    QDBusMessage read = QDBusMessage::createMethodCall(QString::fromLatin1(portalService), QString::fromLatin1(portalPath),
                                                       QString::fromLatin1(portalInterface), QStringLiteral("Read"));
    read << kGroup << kKey;
    // The call does not block; after 2000 ms without an answer it ends as an error, which leaves
    // the flag as it was.
    auto* watcher = new QDBusPendingCallWatcher(_bus.asyncCall(read, 2000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        QDBusPendingReply<QVariant> reply = *w;
        if (!reply.isError())
            _set(darkFromPortal(reply.value()));
    });
}

std::optional<bool> SystemAppearance::darkFromPortal(const QVariant& value)
{
    QVariant v = value;
    // A value wrapped twice takes two rounds, a bare number none, so the read and the signal share
    // this code.
    while (v.canConvert<QDBusVariant>() && v.userType() == qMetaTypeId<QDBusVariant>())
        v = v.value<QDBusVariant>().variant();
    bool ok = false;
    const uint scheme = v.toUInt(&ok);
    if (!ok)
        return std::nullopt;
    if (scheme == 1)
        return true;
    if (scheme == 2 || scheme == 0)
        return false;
    return std::nullopt;
}

void SystemAppearance::_onSettingChanged(const QDBusMessage& message)
{
    const QVariantList args = message.arguments();
    // The portal sends this signal for other settings too, with group, key and value as its
    // arguments.
    if (args.size() == 3 && args.at(0).toString() == kGroup && args.at(1).toString() == kKey)
        _set(darkFromPortal(args.at(2)));
}

void SystemAppearance::_set(std::optional<bool> dark)
{
    const bool next = dark.value_or(toolkitPrefersDark());
    if (next == _prefersDark)
        return;
    _prefersDark = next;
    Q_EMIT prefersDarkChanged();
}

bool toolkitPrefersDark()
{
    // Without a GUI application there is no palette to ask, so the hint is light.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return false;
    const QColor window = QGuiApplication::palette().color(QPalette::Window);
    const QColor text = QGuiApplication::palette().color(QPalette::WindowText);
    return window.lightnessF() < text.lightnessF();
}

bool usesDarkTheme(AppThemeMode mode, bool systemPrefersDark)
{
    switch (mode) {
    case AppThemeMode::dark: return true;
    case AppThemeMode::light: return false;
    case AppThemeMode::system: return systemPrefersDark;
    }
    // Reached only by a number outside the enum.
    return true;
}

} // namespace tavrin
