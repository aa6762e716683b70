/*
 * Turns the manager's entry for one item into the words, icon and progress of a download control,
 * and a press into the matching manager call. The getters that depend on state look the entry up
 * afresh through current(), so no state is cached here; _entry supplies the id, the title and what
 * press() adds. The single changed signal, raised by the follower and by a change of language,
 * tells QML to read everything again.
 */
#include "features/downloads/download_control.h"

#include "core/detached.h"
#include "data/downloads/download_manager.h"
#include "features/downloads/download_status.h"
#include "l10n/app_text.h"
#include "state/session.h"

namespace tavrin {

DownloadControlState::DownloadControlState(Session& session, DownloadEntry entry, const AppText& text, QObject* parent)
    : QObject(parent), _session(&session), _entry(std::move(entry)), _text(text),
      _downloads(session, this, [this] { Q_EMIT changed(); })
{
    connect(&text, &AppText::localeChanged, this, &DownloadControlState::changed);
    // Runs the callback at once, so it waits until the members are in place.
    _downloads.start();
}

void DownloadControlState::setEntry(DownloadEntry entry)
{
    // Lookups and manager calls go by this id, so an entry for another item is ignored rather than
    // letting the control switch downloads.
    if (entry.id() != _entry.id())
        return;
    _entry = std::move(entry);
}

DownloadManager* DownloadControlState::manager() const { return _downloads.manager(); }

std::optional<DownloadEntry> DownloadControlState::current() const
{
    DownloadManager* m = manager();
    // Empty both without a manager and when the manager does not hold the item; available() tells
    // the two apart.
    return m ? m->entryFor(_entry.id()) : std::nullopt;
}

QString DownloadControlState::stateName() const
{
    const auto e = current();
    return e ? downloadStateName(e->state()) : QStringLiteral("none");
}

QString DownloadControlState::status() const
{
    const auto e = current();
    DownloadManager* m = manager();
    return e && m ? downloadStatus(_text, *e, m->isHeld()) : QString();
}

QString DownloadControlState::buttonText() const
{
    const auto e = current();
    if (!e)
        return _text.call(QStringLiteral("downloads.download"));
    switch (e->state()) {
    case DownloadState::paused: return _text.call(QStringLiteral("downloads.resume"));
    case DownloadState::failed: return _text.call(QStringLiteral("downloads.retry"));
    // Queued, downloading and finished entries show their status on the button itself.
    default: return status();
    }
}

QString DownloadControlState::tooltip() const
{
    const auto e = current();
    if (!e)
        return _text.call(QStringLiteral("downloads.download"));
    switch (e->state()) {
    case DownloadState::queued:
    case DownloadState::downloading: return _text.call(QStringLiteral("downloads.pause"));
    case DownloadState::paused: return _text.call(QStringLiteral("downloads.resume"));
    case DownloadState::done: return _text.call(QStringLiteral("downloads.delete"));
    // A failed entry's tooltip explains the failure, since the button's text already offers the
    // retry.
    case DownloadState::failed: return status();
    }
    return QString();
}

QString DownloadControlState::iconTooltip() const
{
    const auto e = current();
    if (!e)
        return _text.call(QStringLiteral("downloads.download"));
    const QString sep = QStringLiteral(" - ");
    switch (e->state()) {
    case DownloadState::queued:
    case DownloadState::downloading: return status() + sep + _text.call(QStringLiteral("downloads.pause"));
    // Unlike the other held states, paused gives just the action, without a status before it.
    case DownloadState::paused: return _text.call(QStringLiteral("downloads.resume"));
    case DownloadState::done: return status() + sep + _text.call(QStringLiteral("downloads.delete"));
    case DownloadState::failed: return status() + sep + _text.call(QStringLiteral("downloads.retry"));
    }
    return QString();
}

QVariant DownloadControlState::fraction() const
{
    const auto e = current();
    // The state check keeps a paused or failed entry's partial progress from being shown as a
    // running transfer, and the last check protects the dereference below.
    if (!e || e->state() != DownloadState::downloading || !e->fraction())
        return QVariant();
    return *e->fraction();
}

QString DownloadControlState::icon() const
{
    const auto e = current();
    if (!e)
        return QStringLiteral("download");
    switch (e->state()) {
    case DownloadState::queued:
    case DownloadState::downloading: return QString();
    case DownloadState::paused: return QStringLiteral("download");
    case DownloadState::done: return QStringLiteral("download_done");
    case DownloadState::failed: return QStringLiteral("error");
    }
    return QString();
}

bool DownloadControlState::busy() const
{
    const auto e = current();
    return e && (e->state() == DownloadState::queued || e->state() == DownloadState::downloading);
}

void DownloadControlState::press()
{
    DownloadManager* m = manager();
    if (!m)
        return;
    // Asks the manager instead of using _entry, whose own state is whatever the caller last passed
    // in.
    const auto e = m->entryFor(_entry.id());
    if (!e) {
        // The outcome isn't looked at here; the control updates when the manager signals a change.
        letRun(m->add(_entry));
        return;
    }
    switch (e->state()) {
    case DownloadState::queued:
    case DownloadState::downloading: letRun(m->pause(_entry.id())); break;
    case DownloadState::paused:
    case DownloadState::failed: letRun(m->resume(_entry.id())); break;
    case DownloadState::done: break; // deleting asks first: remove()
    }
}

void DownloadControlState::remove()
{
    if (DownloadManager* m = manager())
        letRun(m->remove(_entry.id()));
}

} // namespace tavrin
