#pragma once
// What the root shows: the page for the session's phase with its caption, and the failure
// page's ways out (retry when the failure is retryable, and always after the start itself failed;
// the playlists always; the downloads when one has finished). Retry runs the start again when
// the start itself failed, else reconnects.

#include "core/failure.h"
#include "ui/failure_presentation.h"

#include <QObject>
#include <QUrl>
#include <functional>
#include <optional>

namespace tavrin {

class AppText;

class RootState : public QObject {
    Q_OBJECT
    Q_PROPERTY(int page READ page NOTIFY changed)
    Q_PROPERTY(QString caption READ caption NOTIFY changed)
    Q_PROPERTY(tavrin::FailureFacts failure READ failureFacts NOTIFY changed)
    Q_PROPERTY(bool retryShown READ retryShown NOTIFY changed)
    Q_PROPERTY(bool playlistsShown READ playlistsShown NOTIFY changed)
    Q_PROPERTY(bool watchDownloadsShown READ watchDownloadsShown NOTIFY changed)
    Q_PROPERTY(QUrl profilesPage READ profilesPage CONSTANT)
    Q_PROPERTY(QUrl downloadsPage READ downloadsPage CONSTANT)

public:
    enum Page { Loading, FirstRun, Home, Failed };
    Q_ENUM(Page)

    // The session's phases in their declaration order.
    enum class Phase { starting, needsProfile, connecting, ready, failed };

    struct Inputs {
        Phase phase = Phase::starting;
        std::optional<QString> profileName;
        std::optional<Failure> failure;
        bool hasProfileRepository = false;
        bool hasFinishedDownload = false;
    };

    struct Actions {
        std::function<void()> start;     // the start again, after the start itself failed
        std::function<void()> reconnect; // the retry of a failed connection
    };

    RootState(AppText& text, Actions actions, QObject* parent = nullptr);

    void setInputs(Inputs inputs);
    void setActions(Actions actions) { _actions = std::move(actions); }
    const Inputs& inputs() const { return _in; }

    int page() const;
    QString caption() const;
    FailureFacts failureFacts() const;
    bool retryShown() const;
    bool playlistsShown() const;
    bool watchDownloadsShown() const;
    QUrl profilesPage() const { return QUrl(QStringLiteral("qrc:/Tavrin/Profiles/ProfilesScreen.qml")); }
    QUrl downloadsPage() const { return QUrl(QStringLiteral("qrc:/Tavrin/Downloads/DownloadsScreen.qml")); }

    Q_INVOKABLE void retry();

Q_SIGNALS:
    void changed();

private:
    AppText& _text;
    Actions _actions;
    Inputs _in;
};

} // namespace tavrin
