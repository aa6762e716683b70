#pragma once
// The download button of the film page and the icon button of episode rows: what they show and
// what a press does, by the state of the entry the manager holds for the same item. The manager
// is held weakly: a sign-out may dispose it while a control is on screen.

#include "data/downloads/download_entry.h"
#include "features/downloads/downloads_follower.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <optional>

namespace tavrin {

class AppText;
class DownloadManager;
class Session;

class DownloadControlState : public QObject {
    Q_OBJECT
    // False without a manager: the control shows nothing.
    Q_PROPERTY(bool available READ available NOTIFY changed)
    // "none", "queued", "downloading", "paused", "done" or "failed".
    Q_PROPERTY(QString state READ stateName NOTIFY changed)
    Q_PROPERTY(QString status READ status NOTIFY changed)
    // The button's text (DownloadButton) and the tooltips of both forms.
    Q_PROPERTY(QString buttonText READ buttonText NOTIFY changed)
    Q_PROPERTY(QString tooltip READ tooltip NOTIFY changed)
    Q_PROPERTY(QString iconTooltip READ iconTooltip NOTIFY changed)
    // The icon beside the text: "download", "download_done" or "error"; empty while the ring
    // stands instead (queued or downloading).
    Q_PROPERTY(QString icon READ icon NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    // The film's or episode's title, for the question before deleting.
    Q_PROPERTY(QString title READ title NOTIFY changed)
    // Null while there is no fraction (queued, or no total).
    Q_PROPERTY(QVariant fraction READ fraction NOTIFY changed)
public:
    DownloadControlState(Session& session, DownloadEntry entry, const AppText& text, QObject* parent = nullptr);

    // The entry a press adds; its identity stays the one the control was made with.
    void setEntry(DownloadEntry entry);
    const DownloadEntry& entry() const { return _entry; }
    DownloadManager* manager() const;
    bool available() const { return manager() != nullptr; }
    std::optional<DownloadEntry> current() const;
    QString stateName() const;
    QString status() const;
    QString buttonText() const;
    QString tooltip() const;
    QString iconTooltip() const;
    QVariant fraction() const;
    QString icon() const;
    bool busy() const;
    QString title() const { return _entry.title(); }

    // Add, pause or resume by state; a finished download is deleted only through remove().
    Q_INVOKABLE void press();
    // After the user confirmed.
    Q_INVOKABLE void remove();

Q_SIGNALS:
    void changed();

private:
    QPointer<Session> _session;
    DownloadEntry _entry;
    const AppText& _text;
    DownloadsFollower _downloads;
};

} // namespace tavrin
