/*
 * Asks the desktop portal over D-Bus for an open-file dialog and turns the outcome into a
 * PortalAnswer. openFile notes the request under the object path it expects, listens there and
 * only then makes the call. The call's reply merely confirms the request or shows that there is no
 * usable portal; the user's choice comes later as a Response signal. Both routes end in _finish,
 * which finds the request by its path and calls its callback, so an event loop must be running.
 */
#include "host/portal_file_chooser.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QUrl>
#include <QWindow>

namespace {

const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kChooser = QStringLiteral("org.freedesktop.portal.FileChooser");
const QString kRequest = QStringLiteral("org.freedesktop.portal.Request");

// The portal's filter, a(sa(us)): a name and its rules, each a kind (0 a glob, 1 a MIME type)
// and a pattern.
struct PortalRule {
    uint kind = 0;
    QString pattern;
};
struct PortalFilter {
    QString name;
    QList<PortalRule> rules;
};

} // namespace

Q_DECLARE_METATYPE(PortalRule)
Q_DECLARE_METATYPE(PortalFilter)

namespace {

// Qt derives the D-Bus signature from what is streamed here, so the order and types of the fields
// are part of the protocol: uint then string gives (us).
QDBusArgument& operator<<(QDBusArgument& a, const PortalRule& r)
{
    a.beginStructure();
    a << r.kind << r.pattern;
    a.endStructure();
    return a;
}
// Filters are only sent, never read back, but registering a type with Qt D-Bus needs both
// directions.
const QDBusArgument& operator>>(const QDBusArgument& a, PortalRule& r)
{
    a.beginStructure();
    a >> r.kind >> r.pattern;
    a.endStructure();
    return a;
}
QDBusArgument& operator<<(QDBusArgument& a, const PortalFilter& f)
{
    a.beginStructure();
    a << f.name << f.rules;
    a.endStructure();
    return a;
}
const QDBusArgument& operator>>(const QDBusArgument& a, PortalFilter& f)
{
    a.beginStructure();
    a >> f.name >> f.rules;
    a.endStructure();
    return a;
}

PortalFilter toPortal(const tavrin::NameFilter& f)
{
    PortalFilter out{f.name, {}};
    for (const QString& glob : f.globs)
        out.rules << PortalRule{0, glob};
    return out;
}

// The window the dialog belongs to, as the portal names windows: only X11 ones are named here.
QString parentWindowName(QWindow* w)
{
    // The window id is written in hexadecimal without a prefix: 0x3a00007 becomes "x11:3a00007".
    // On other platforms the name is empty, and the dialog has no parent.
    if (w && QGuiApplication::platformName() == QLatin1String("xcb"))
        return QStringLiteral("x11:") + QString::number(w->winId(), 16);
    return {};
}

} // namespace

namespace tavrin {

// "Images (*.png *.jpg)" gives the name "Images" and two globs. The last pair of parentheses
// counts, so "Video (HD) (*.mkv)" keeps "Video (HD)" as its name. Text without a closing pair,
// such as "*.mkv", serves as both name and glob.
NameFilter NameFilter::parse(const QString& filter)
{
    static const QRegularExpression withGlobs(QStringLiteral("^(.*)\\(([^()]*)\\)\\s*$"));
    const QRegularExpressionMatch m = withGlobs.match(filter);
    if (!m.hasMatch())
        return NameFilter{filter.trimmed(), {filter.trimmed()}};
    return NameFilter{m.captured(1).trimmed(), m.captured(2).split(QLatin1Char(' '), Qt::SkipEmptyParts)};
}

PortalFileChooser::PortalFileChooser(QDBusConnection bus, QObject* parent) : QObject(parent), _bus(std::move(bus))
{
    // Must happen before the first call, or the filters inside the options map could not be
    // written to the message.
    qDBusRegisterMetaType<PortalRule>();
    qDBusRegisterMetaType<QList<PortalRule>>();
    qDBusRegisterMetaType<PortalFilter>();
    qDBusRegisterMetaType<QList<PortalFilter>>();
}

void PortalFileChooser::openFile(QWindow* parent, const QString& title, const QStringList& nameFilters,
                                 std::function<void(PortalAnswer)> done)
{
    // Here the callback runs before openFile returns; callers must be ready for that.
    if (!_bus.isConnected()) {
        done(PortalAnswer{PortalAnswer::Kind::unavailable, {}, QStringLiteral("no session bus")});
        return;
    }
    // The request's object path is known before the call, so that a quick answer is not missed.
    const QString token = QStringLiteral("tavrin%1_%2").arg(QCoreApplication::applicationPid()).arg(++_tokens);
    // The portal builds the path from the caller's bus name without its colon and with dots
    // replaced: ":1.42" becomes "1_42", giving a path that ends in "/request/1_42/" and the token.
    QString sender = _bus.baseService();
    sender.remove(0, 1).replace(QLatin1Char('.'), QLatin1Char('_'));
    const QString expected = kPath + QStringLiteral("/request/") + sender + QLatin1Char('/') + token;
    _pending << Pending{expected, std::move(done)};
    _listen(expected);

    QList<PortalFilter> filters;
    for (const QString& f : nameFilters)
        filters << toPortal(NameFilter::parse(f));
    QVariantMap options{
        {QStringLiteral("handle_token"), token},
        {QStringLiteral("modal"), true},
        {QStringLiteral("multiple"), false},
    };
    // With no filters both options are left out; otherwise the first filter is preselected.
    if (!filters.isEmpty()) {
        options.insert(QStringLiteral("filters"), QVariant::fromValue(filters));
        options.insert(QStringLiteral("current_filter"), QVariant::fromValue(filters.first()));
    }
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kChooser, QStringLiteral("OpenFile"));
    call << parentWindowName(parent) << title << options;
    auto* watcher = new QDBusPendingCallWatcher(_bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, expected](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        const QDBusPendingReply<QDBusObjectPath> reply = *w;
        if (reply.isError()) {
            // No portal, or one without a file chooser: the caller draws its own dialog.
            _finish(expected, PortalAnswer{PortalAnswer::Kind::unavailable, {}, reply.error().name() + QStringLiteral(": ") + reply.error().message()});
            return;
        }
        // An older portal names the request its own way.
        const QString handle = reply.value().path();
        // The entry moves to the path the portal really uses, since _finish looks it up by the
        // path the signal comes from.
        if (handle != expected) {
            for (Pending& p : _pending)
                if (p.handle == expected)
                    p.handle = handle;
            _listen(handle);
        }
    });
}

void PortalFileChooser::_listen(const QString& handle)
{
    _bus.connect(kService, handle, kRequest, QStringLiteral("Response"), this,
                 SLOT(_response(uint, QVariantMap, QDBusMessage)));
}

void PortalFileChooser::_response(uint response, const QVariantMap& results, const QDBusMessage& message)
{
    PortalAnswer answer;
    if (response == 0) {
        // The list may arrive still wrapped as a raw D-Bus argument, which qdbus_cast unpacks and
        // a plain conversion might not.
        const QStringList uris = qdbus_cast<QStringList>(results.value(QStringLiteral("uris")));
        if (uris.isEmpty()) {
            answer.kind = PortalAnswer::Kind::cancelled;
        } else {
            // Only a file address has a local path.
            const QUrl url(uris.first());
            answer.kind = PortalAnswer::Kind::chosen;
            answer.path = url.isLocalFile() ? url.toLocalFile() : QString();
        }
    } else if (response == 1) {
        answer.kind = PortalAnswer::Kind::cancelled;
    } else {
        answer.kind = PortalAnswer::Kind::failed;
        answer.problem = QStringLiteral("the portal ended the dialog (%1)").arg(response);
    }
    // Several requests can be open at once; the signal's object path tells which one it belongs
    // to.
    _finish(message.path(), answer);
}

void PortalFileChooser::_finish(const QString& handle, PortalAnswer answer)
{
    for (qsizetype i = 0; i < _pending.size(); ++i) {
        if (_pending[i].handle != handle)
            continue;
        // Taken off the list before the callback runs, so the callback may open another dialog,
        // and a second answer for the same path finds nothing and is dropped.
        Pending p = _pending.takeAt(i);
        _bus.disconnect(kService, handle, kRequest, QStringLiteral("Response"), this,
                        SLOT(_response(uint, QVariantMap, QDBusMessage)));
        p.done(std::move(answer));
        return;
    }
}

} // namespace tavrin
