/*
 * Copies a session's state into the root's inputs and its settings into the frame, once when bound
 * and again on change signals. A session change first moves the downloads connection to the
 * current manager and then takes a fresh snapshot; a change in the downloads takes only the
 * snapshot.
 */
#include "ui/root_binding.h"

#include "core/detached.h"
#include "state/session.h"
#include "ui/app_frame.h"
#include "ui/root_state.h"

#include <QPointer>

namespace tavrin {
namespace {

RootState::Inputs inputsOf(Session& session)
{
    RootState::Inputs in;
    // The cast goes by number, so both enums must list their phases in the same order.
    in.phase = RootState::Phase(int(session.phase()));
    if (session.profile())
        in.profileName = session.profile()->name;
    in.failure = session.failure();
    // Asking for the profiles is the probe: a SessionStateError means they cannot be reached, and
    // the failure page then offers the start again.
    try {
        session.profiles();
        in.hasProfileRepository = true;
    } catch (const SessionStateError&) {
        in.hasProfileRepository = false;
    }
    if (DownloadManager* downloads = session.downloads()) {
        for (const DownloadEntry& entry : downloads->entries()) {
            if (entry.state() == DownloadState::done) {
                in.hasFinishedDownload = true;
                break;
            }
        }
    }
    return in;
}

} // namespace

void bindRootToSession(RootState& root, Session& session)
{
    QPointer<Session> s(&session);
    QPointer<RootState> r(&root);
    root.setActions({
        .start = [s] { if (s) runDetached(s->start()); },
        .reconnect = [s] { if (s) runDetached(s->reconnect()); },
    });
    // The downloads manager of the moment; the failure page follows its entries.
    auto watchedDownloads = std::make_shared<QMetaObject::Connection>();
    auto update = [s, r, watchedDownloads] {
        if (!s || !r)
            return;
        r->setInputs(inputsOf(*s));
    };
    auto rewatch = [s, watchedDownloads, update, r] {
        // Without this, each session change would add one more connection to the same manager, and
        // one change there would run the update several times.
        QObject::disconnect(*watchedDownloads);
        if (s && r && s->downloads())
            *watchedDownloads = QObject::connect(s->downloads(), &DownloadManager::changed, r.data(), update);
        update();
    };
    QObject::connect(&session, &Session::changed, &root, rewatch);
    rewatch();
}

void bindFrameToSession(AppFrame& frame, Session& session)
{
    QPointer<Session> s(&session);
    // The frame is also the context object, so the connection ends with it and the captured
    // reference is not used afterwards.
    QObject::connect(&session, &Session::settingsChanged, &frame, [s, &frame] {
        if (s)
            frame.apply(s->settings());
    });
    frame.apply(session.settings());
}

} // namespace tavrin
