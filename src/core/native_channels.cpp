/*
 * Keeps handlers by name and turns a call to one into an awaitable reply. invoke() finds the
 * handler, gives it a responder over shared state and waits on that state's one-shot; the first
 * answer is stored and ends the wait. A guard owned by the responder's copies supplies an error
 * when the last of them goes unanswered, so a handler may reply late or drop its responder and the
 * caller still resumes.
 */
#include "core/native_channels.h"

#include "core/async.h"

#include <exception>
#include <optional>

namespace tavrin {

namespace {
NativeChannels* g_current = nullptr;
}

struct ChannelResponder::State {
    std::optional<ChannelReply> reply;
    OneShot done;
    ~State() = default;
};

namespace {
// Completes the wait with an error when the last copy of a responder goes without an answer.
struct ResponderGuard {
    explicit ResponderGuard(std::shared_ptr<ChannelResponder::State> s) : state(std::move(s)) {}
    ResponderGuard(const ResponderGuard&) = delete;
    ResponderGuard& operator=(const ResponderGuard&) = delete;
    std::shared_ptr<ChannelResponder::State> state;
    ~ResponderGuard()
    {
        if (!state->reply) {
            state->reply = ChannelReply::error(QStringLiteral("noAnswer"), QStringLiteral("the handler did not answer"));
            state->done.complete();
        }
    }
};
} // namespace

QString ChannelReply::problem() const
{
    switch (kind) {
    case Kind::success:
        return {};
    case Kind::notImplemented:
        return QStringLiteral("not implemented");
    case Kind::error:
        break;
    }
    return QStringLiteral("error ") + errorCode + QStringLiteral(": ") + errorMessage;
}

void ChannelResponder::operator()(ChannelReply reply) const
{
    if (!_s || _s->reply)
        return;
    // Stored before the wait completes, since invoke() reads the reply without a check once it
    // resumes.
    _s->reply = std::move(reply);
    _s->done.complete();
}

void NativeChannels::registerChannel(const QString& name, ChannelHandler handler)
{
    for (auto& c : _channels)
        if (c.first == name) {
            c.second = std::move(handler);
            return;
        }
    _channels.emplace_back(name, std::move(handler));
}

bool NativeChannels::has(const QString& name) const
{
    for (const auto& c : _channels)
        if (c.first == name)
            return true;
    return false;
}

QStringList NativeChannels::names() const
{
    QStringList out;
    for (const auto& c : _channels)
        out << c.first;
    return out;
}

QCoro::Task<ChannelReply> NativeChannels::invoke(QString channel, QString method, QVariant arguments)
{
    // A copy, so that the handler outlives a registerChannel() that replaces it while this call
    // waits.
    ChannelHandler handler;
    for (const auto& c : _channels)
        if (c.first == channel)
            handler = c.second;
    if (!handler)
        co_return ChannelReply::error(QStringLiteral("missingChannel"), QStringLiteral("no channel named ") + channel);

    auto state = std::make_shared<ChannelResponder::State>();
    {
        // The guard lives as long as the responder's copies; the handler may keep one to answer later.
        auto guard = std::make_shared<ResponderGuard>(state);
        // Points at the State but shares ownership of the guard, so each copy of the responder
        // keeps the guard alive. The block must end before the wait: these locals would otherwise
        // hold the guard, and a dropped responder would never give its error.
        auto guardedState = std::shared_ptr<ChannelResponder::State>(guard, guard->state.get());
        ChannelResponder respond(guardedState);
        try {
            handler(method, arguments, respond);
        } catch (const std::exception& e) {
            // If the handler answered before it threw, that answer stands and this one is ignored.
            respond(ChannelReply::error(QStringLiteral("exception"), QString::fromUtf8(e.what())));
        } catch (...) {
            respond(ChannelReply::error(QStringLiteral("exception"), QStringLiteral("unknown exception")));
        }
    }
    OneShot done = state->done;
    co_await done;
    co_return *state->reply;
}

NativeChannels* NativeChannels::current() { return g_current; }
void NativeChannels::setCurrent(NativeChannels* channels) { g_current = channels; }

} // namespace tavrin
