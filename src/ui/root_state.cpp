#include "ui/root_state.h"

#include "l10n/app_text.h"

namespace tavrin {

RootState::RootState(AppText& text, Actions actions, QObject* parent)
    : QObject(parent)
    , _text(text)
    , _actions(std::move(actions))
{
    connect(&text, &AppText::localeChanged, this, &RootState::changed);
}

void RootState::setInputs(Inputs inputs)
{
    _in = std::move(inputs);
    Q_EMIT changed();
}

int RootState::page() const
{
    switch (_in.phase) {
    case Phase::starting:
    case Phase::connecting: return Loading;
    case Phase::needsProfile: return FirstRun;
    case Phase::ready: return Home;
    case Phase::failed: return Failed;
    }
    return Loading;
}

QString RootState::caption() const
{
    switch (_in.phase) {
    case Phase::starting: return _text.call(QStringLiteral("failure.starting"));
    case Phase::connecting: {
        const QString name = _in.profileName ? *_in.profileName : _text.call(QStringLiteral("failure.yourPlaylist"));
        return _text.call(QStringLiteral("failure.connectingTo"), {{QStringLiteral("name"), name}});
    }
    default: return {};
    }
}

FailureFacts RootState::failureFacts() const
{
    return _in.failure ? FailureFacts(*_in.failure) : FailureFacts();
}

bool RootState::retryShown() const
{
    // A start that failed (the store could not be opened) can always be tried again: without
    // the profiles there is no other way out of this page.
    return _in.phase == Phase::failed && _in.failure && (_in.failure->isRetryable() || !_in.hasProfileRepository);
}

bool RootState::playlistsShown() const
{
    // Always a way out, also when the store could not be opened: the playlists page then says so.
    return _in.phase == Phase::failed;
}

bool RootState::watchDownloadsShown() const
{
    return _in.phase == Phase::failed && _in.hasFinishedDownload;
}

void RootState::retry()
{
    if (!retryShown())
        return;
    if (!_in.hasProfileRepository) {
        if (_actions.start)
            _actions.start();
    } else if (_actions.reconnect) {
        _actions.reconnect();
    }
}

} // namespace tavrin
