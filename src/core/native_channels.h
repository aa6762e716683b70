#pragma once
// Named channels between the native host and the app library. The host registers one handler per
// channel (its native services and the video channel) and hands the registry to the app library,
// which invokes methods on them by name. Handlers run on the UI thread and answer exactly once,
// at once or later; a handler that drops its responder without answering answers with an error.

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace tavrin {

struct ChannelReply {
    enum class Kind { success, error, notImplemented };

    Kind kind = Kind::success;
    QVariant value; // with success; a null QVariant is an absent answer
    QString errorCode;
    QString errorMessage;

    static ChannelReply success(QVariant value = {}) { return ChannelReply{Kind::success, std::move(value), {}, {}}; }
    static ChannelReply error(QString code, QString message)
    {
        return ChannelReply{Kind::error, {}, std::move(code), std::move(message)};
    }
    static ChannelReply notImplemented() { return ChannelReply{Kind::notImplemented, {}, {}, {}}; }

    bool isSuccess() const { return kind == Kind::success; }
    bool isNotImplemented() const { return kind == Kind::notImplemented; }
    // "error <code>: <message>" or "not implemented"; empty for a success.
    QString problem() const;
};

// Hands a reply back to the caller; only the first call counts.
class ChannelResponder {
public:
    void operator()(ChannelReply reply) const;
    struct State;
    explicit ChannelResponder(std::shared_ptr<State> s) : _s(std::move(s)) {}

private:
    std::shared_ptr<State> _s;
};

using ChannelHandler = std::function<void(const QString& method, const QVariant& arguments, ChannelResponder respond)>;

// Channel names of the host's services. The host registers them in this order.
namespace channels {
inline const QString fileDialog = QStringLiteral("tavrin.host/file_dialog");
inline const QString secureStorage = QStringLiteral("tavrin.host/secure_storage");
inline const QString mediaLibraries = QStringLiteral("tavrin.host/media_libraries");
inline const QString videoOutput = QStringLiteral("tavrin.host/video_output");
inline const QString packageInfo = QStringLiteral("tavrin.host/package_info");
inline const QString screenInfo = QStringLiteral("tavrin.host/screen_info");
inline const QString sqlite = QStringLiteral("tavrin.host/sqlite");
inline const QString systemVolume = QStringLiteral("tavrin.host/system_volume");
inline const QString wakeLock = QStringLiteral("tavrin.host/wake_lock");
inline const QString windowManager = QStringLiteral("tavrin.host/window_manager");
// The one channel the host answers itself.
inline const QString video = QStringLiteral("com.tavrin.tavrin/video");
} // namespace channels

class NativeChannels {
public:
    NativeChannels() = default;
    NativeChannels(const NativeChannels&) = delete;
    NativeChannels& operator=(const NativeChannels&) = delete;

    // A second registration under a name replaces the handler and keeps the name's place.
    void registerChannel(const QString& name, ChannelHandler handler);
    bool has(const QString& name) const;
    QStringList names() const; // in registration order

    // Calls a method. An unknown channel answers with the error "missingChannel"; a handler that
    // throws answers with the error "exception".
    QCoro::Task<ChannelReply> invoke(QString channel, QString method, QVariant arguments = {});

    // The registry the host handed to this library; none until set (tests set their own).
    static NativeChannels* current();
    static void setCurrent(NativeChannels* channels);

private:
    std::vector<std::pair<QString, ChannelHandler>> _channels;
};

} // namespace tavrin
