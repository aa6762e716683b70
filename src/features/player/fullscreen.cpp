/*
 * Asks the native window manager over a method channel to change full screen and keeps a local
 * flag in step with its answers. Requests go through _call, which turns a missing host or a failed
 * reply into an Err, so its callers handle one kind of result. set asks for the present state,
 * leaves the maximized state if it must, makes the change and publishes last; toggle publishes the
 * state it was told and hands the opposite to set. The flag lives in the single instance and is
 * written only by _publish.
 */
#include "features/player/fullscreen.h"

#include "core/native_channels.h"

namespace tavrin {

namespace {
const QString kTag = QStringLiteral("fullscreen");
}

Fullscreen& Fullscreen::instance()
{
    static Fullscreen* one = new Fullscreen(); // lives as long as the process
    return *one;
}

void Fullscreen::_publish(bool on)
{
    // Repeated reports of the same state stop here, so isOnChanged fires only on a real change.
    if (_on == on)
        return;
    _on = on;
    Q_EMIT isOnChanged();
}

QCoro::Task<Result<QVariant>> Fullscreen::_call(QString method, QVariant arguments)
{
    NativeChannels* channels = NativeChannels::current();
    if (!channels)
        co_return Err{Failures::unknown(QStringLiteral("no native host to ask for ") + method)};
    QCoro::Task<ChannelReply> call = channels->invoke(channels::windowManager, method, arguments);
    ChannelReply reply = co_await std::move(call);
    if (!reply.isSuccess())
        co_return Err{Failures::unknown(QStringLiteral("window manager ") + method + QStringLiteral(": ") + reply.problem())};
    co_return Ok{reply.value};
}

QCoro::Task<void> Fullscreen::ensureInitialized()
{
    QCoro::Task<Result<QVariant>> call = _call(QStringLiteral("ensureInitialized"));
    Result<QVariant> r = co_await std::move(call);
    if (r.isErr())
        log().error(kTag, r.failure().cause.value_or(r.failure().message));
}

QCoro::Task<void> Fullscreen::set(bool on)
{
    auto fail = [](const Failure& f) { log().error(kTag, f.cause.value_or(f.message)); };

    QCoro::Task<Result<QVariant>> ask = _call(QStringLiteral("isFullScreen"));
    Result<QVariant> current = co_await std::move(ask);
    if (current.isErr()) {
        fail(current.failure());
        co_return;
    }
    // Nothing needs to be sent, but the flag is still brought in line, since the window can change
    // without this class.
    if (current.value().toBool() == on) {
        instance()._publish(on);
        co_return;
    }
    if (on) {
        QCoro::Task<Result<QVariant>> askMax = _call(QStringLiteral("isMaximized"));
        Result<QVariant> maximized = co_await std::move(askMax);
        if (maximized.isErr()) {
            fail(maximized.failure());
            co_return;
        }
        // A maximized window is restored before it goes full screen; if that fails, the change is
        // not attempted.
        if (maximized.value().toBool()) {
            QCoro::Task<Result<QVariant>> unmax = _call(QStringLiteral("unmaximize"));
            Result<QVariant> done = co_await std::move(unmax);
            if (done.isErr()) {
                fail(done.failure());
                co_return;
            }
        }
    }
    QCoro::Task<Result<QVariant>> change = _call(QStringLiteral("setFullScreen"), QVariant(on));
    Result<QVariant> changed = co_await std::move(change);
    if (changed.isErr()) {
        fail(changed.failure());
        co_return;
    }
    instance()._publish(on);
}

QCoro::Task<VoidResult> Fullscreen::toggle()
{
    QCoro::Task<Result<QVariant>> ask = _call(QStringLiteral("isFullScreen"));
    Result<QVariant> current = co_await std::move(ask);
    if (current.isErr())
        co_return Err{current.failure()};
    const bool now = current.value().toBool();
    instance()._publish(now);
    QCoro::Task<void> change = set(!now);
    co_await std::move(change);
    co_return ok();
}

} // namespace tavrin
