/*
 * Registers one handler per channel; a handler picks its work by method name and replies through
 * the responder it was given. Simple queries reply before the handler returns, while the file
 * dialog, secure storage and wake lock pass the responder on in a callback. An open-file request
 * goes to the portal first and reaches the drawn dialog only when the portal answers that it is
 * unavailable; a FileDialogRelay then carries the reply. Handlers are kept by the channels object,
 * not by NativeServices, so those that need the window, the wake lock or the portal hold guarded
 * pointers and check them on each call.
 */
#include "host/native_services.h"

#include "core/native_channels.h"
#include "data/store/keystore_secret_store.h"
#include "host/portal_file_chooser.h"
#include "host/wake_lock.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlProperty>
#include <QQuickItem>
#include <QQmlEngine>
#include <QScreen>
#include <QUrl>
#include <QVariantMap>
#include <mpv/client.h>
#include <qt6keychain/keychain.h>
#include <sqlite3.h>

namespace tavrin {

namespace {

// Sizes and positions are in Qt's device-independent pixels: a width of 1280 with a scaleFactor of
// 2 covers 2560 physical pixels. visibleX and visibleY are virtual desktop coordinates, so on a
// screen to the right of another they do not start at 0. The screen is dereferenced unchecked;
// callers must not pass null.
QVariantMap screenInfo(const QScreen* s)
{
    return QVariantMap{
        {QStringLiteral("name"), s->name()},
        {QStringLiteral("width"), s->geometry().width()},
        {QStringLiteral("height"), s->geometry().height()},
        {QStringLiteral("visibleX"), s->availableGeometry().x()},
        {QStringLiteral("visibleY"), s->availableGeometry().y()},
        {QStringLiteral("visibleWidth"), s->availableGeometry().width()},
        {QStringLiteral("visibleHeight"), s->availableGeometry().height()},
        {QStringLiteral("scaleFactor"), s->devicePixelRatio()},
    };
}

// A channel whose methods are all answered as not implemented: the service has no native part
// to reach at run time (its library is linked into the host, which is all it needs).
void registerRegistrarOnly(NativeChannels& channels, const QString& name)
{
    // The responder is still called, so that the caller gets a definite answer instead of waiting
    // on a channel that does nothing.
    channels.registerChannel(name, [](const QString&, const QVariant&, ChannelResponder respond) {
        respond(ChannelReply::notImplemented());
    });
}

} // namespace

// The relay is made a child of the dialog, so deleting the dialog also frees the relay and the
// responder it holds; nobody else has to own it.
FileDialogRelay::FileDialogRelay(QObject* dialog, ChannelResponder respond)
    : QObject(dialog), _dialog(dialog), _respond(std::move(respond))
{
}

// The dialog is made from QML text and known here only as a QObject, hence the property read by
// name. An accepted dialog without a file answers like a dismissed one.
void FileDialogRelay::accepted()
{
    const QUrl chosen = _dialog->property("selectedFile").toUrl();
    _respond(chosen.isEmpty() ? ChannelReply::success() : ChannelReply::success(chosen.toLocalFile()));
    // Deletion waits for the event loop because this slot runs inside the dialog's own signal;
    // deleting at once would destroy the sender and this relay while both are in use.
    _dialog->deleteLater();
}

void FileDialogRelay::rejected()
{
    _respond(ChannelReply::success()); // dismissed: no file
    _dialog->deleteLater();
}

// The wake lock and the portal are children of this object and go with it. All three members have
// to be set before the body runs, since the registering code copies them into the guarded pointers
// its handlers capture.
NativeServices::NativeServices(NativeChannels& channels, QQuickView& window, QObject* parent)
    : QObject(parent), _window(&window), _wakeLock(new WakeLock(QDBusConnection::sessionBus(), this)),
      _portal(new PortalFileChooser(QDBusConnection::sessionBus(), this))
{
    _registerFileDialog(channels);
    _registerSecureStorage(channels);

    channels.registerChannel(channels::mediaLibraries, [](const QString& method, const QVariant&, ChannelResponder respond) {
        if (method == QLatin1String("version")) {
            // The version is packed into one number, major in the upper bits and minor in the low
            // 16: 0x20003 gives 2 and 3, answered as "2.3".
            const unsigned long v = mpv_client_api_version();
            respond(ChannelReply::success(QStringLiteral("%1.%2").arg(v >> 16).arg(v & 0xffff)));
        } else {
            respond(ChannelReply::notImplemented());
        }
    });
    // The video view is a Qt Quick item of the app library; it needs nothing native from the host
    // beyond the OpenGL graphics API set before the application object exists.
    registerRegistrarOnly(channels, channels::videoOutput);

    channels.registerChannel(channels::packageInfo, [](const QString& method, const QVariant&, ChannelResponder respond) {
        if (method != QLatin1String("getAll")) {
            respond(ChannelReply::notImplemented());
            return;
        }
        // Name and version are read from the application object at the time of the call, so they
        // only have to be set before the first request, not before registration.
        respond(ChannelReply::success(QVariantMap{
            {QStringLiteral("appName"), QCoreApplication::applicationName()},
            {QStringLiteral("packageName"), QStringLiteral("orvelle-tavrin")},
            {QStringLiteral("version"), QCoreApplication::applicationVersion()},
            {QStringLiteral("buildNumber"), QString()},
        }));
    });

    // Screens are looked up on each call, so a display plugged in later is seen. Having none is an
    // error for the primary display but an empty list for all displays.
    channels.registerChannel(channels::screenInfo, [](const QString& method, const QVariant&, ChannelResponder respond) {
        if (method == QLatin1String("getPrimaryDisplay")) {
            const QScreen* s = QGuiApplication::primaryScreen();
            respond(s ? ChannelReply::success(screenInfo(s)) : ChannelReply::error(QStringLiteral("noScreen"), QStringLiteral("no screen")));
        } else if (method == QLatin1String("getAllDisplays")) {
            QVariantList all;
            for (const QScreen* s : QGuiApplication::screens())
                all << screenInfo(s);
            respond(ChannelReply::success(all));
        } else {
            respond(ChannelReply::notImplemented());
        }
    });

    channels.registerChannel(channels::sqlite, [](const QString& method, const QVariant&, ChannelResponder respond) {
        if (method == QLatin1String("version"))
            respond(ChannelReply::success(QString::fromLatin1(sqlite3_libversion())));
        else
            respond(ChannelReply::notImplemented());
    });

    // No mixer is reached from here: nothing of the system changes the system's volume.
    registerRegistrarOnly(channels, channels::systemVolume);

    // In runHostProgram the channels are created before the services and so outlive them. The
    // guarded pointer turns null when the wake lock is destroyed, and a late call gets an error
    // instead of reaching a dead object.
    QPointer<WakeLock> wake = _wakeLock;
    channels.registerChannel(channels::wakeLock, [wake](const QString& method, const QVariant&, ChannelResponder respond) {
        if (!wake) {
            respond(ChannelReply::error(QStringLiteral("gone"), QStringLiteral("the host is closing")));
            return;
        }
        // Holds its own copy of the responder, because the wake lock may call back after this
        // handler has returned. An empty text stands for success; other texts become the message
        // of a "dbus" error.
        auto answer = [respond](const QString& error) {
            respond(error.isEmpty() ? ChannelReply::success() : ChannelReply::error(QStringLiteral("dbus"), error));
        };
        if (method == QLatin1String("enable"))
            wake->enable(answer);
        else if (method == QLatin1String("disable"))
            wake->disable(answer);
        else if (method == QLatin1String("isEnabled"))
            respond(ChannelReply::success(wake->isEnabled()));
        else
            respond(ChannelReply::notImplemented());
    });

    _registerWindowManager(channels);
}

namespace {

// Blends each channel in a straight line: t = 0 gives the first colour, t = 1 the second, and
// black to white at 0.1 gives 0.1 in red, green and blue. Keep t between 0 and 1, or a channel can
// leave its range. The alpha of both colours is dropped, so the result is opaque.
QColor mixed(const QColor& from, const QColor& to, double t)
{
    return QColor::fromRgbF(float(from.redF() + t * (to.redF() - from.redF())), float(from.greenF() + t * (to.greenF() - from.greenF())),
                            float(from.blueF() + t * (to.blueF() - from.blueF())));
}

// The app's look, from the attached Material properties of the window's root, given to a popup
// that stands outside the root (in the window's overlay) and would otherwise take the style's
// defaults, light whatever the app shows. The drawn dialogs take their colours from the palette:
// it is made from the same colours.
void takeRootLook(QQuickView& window, QObject* popup, QQmlContext* context)
{
    QObject* root = window.rootObject();
    if (!root || !popup || !context)
        return;
    QVariantMap look;
    for (const char* name : {"Material.theme", "Material.primary", "Material.accent", "Material.background", "Material.foreground"}) {
        // "Material" is an attached type, and its name resolves only through the imports of a QML
        // context. The context passed in is the dialog's, whose text imports the Material style;
        // without it these names would not resolve and the properties would be skipped as invalid.
        const QQmlProperty from(root, QString::fromLatin1(name), context);
        QQmlProperty to(popup, QString::fromLatin1(name), context);
        if (!from.isValid() || !to.isValid())
            continue;
        look.insert(QString::fromLatin1(name), from.read());
        to.write(from.read());
    }
    auto* palette = popup->property("palette").value<QObject*>();
    const QColor ground = look.value(QStringLiteral("Material.background")).value<QColor>();
    const QColor ink = look.value(QStringLiteral("Material.foreground")).value<QColor>();
    const QColor accent = look.value(QStringLiteral("Material.accent")).value<QColor>();
    // A colour that was skipped above comes out of the map as an invalid QColor. The palette is
    // then left untouched as a whole, since a mix of new and default roles could put text on a
    // ground of nearly the same shade.
    if (!palette || !ground.isValid() || !ink.isValid() || !accent.isValid())
        return;
    // The shades are given as steps from ground towards ink, so one table serves light and dark
    // looks. With a white ground and black ink "mid" is 0.7 in each channel; with the two swapped
    // it is 0.3.
    const QList<std::pair<const char*, QColor>> roles{
        {"window", ground}, {"base", ground}, {"alternateBase", mixed(ground, ink, 0.04)},
        {"windowText", ink}, {"text", ink}, {"buttonText", ink}, {"brightText", ink},
        {"button", mixed(ground, ink, 0.1)}, {"light", mixed(ground, ink, 0.08)}, {"midlight", mixed(ground, ink, 0.16)},
        {"mid", mixed(ground, ink, 0.3)}, {"dark", mixed(ground, ink, 0.45)}, {"shadow", QColor(Qt::black)},
        {"placeholderText", mixed(ground, ink, 0.6)}, {"toolTipBase", ink}, {"toolTipText", ground},
        // A chosen row is drawn in a tint of the highlight over the light shade: its text stays the
        // ordinary text colour (the style's white would vanish on the tint).
        {"highlight", accent}, {"highlightedText", ink},
    };
    for (const auto& [role, colour] : roles)
        palette->setProperty(role, colour);
}

// The dialog drawn by Qt Quick, for a desktop without a file chooser portal.
void openDrawnDialog(QQuickView& window, const QVariantMap& args, ChannelResponder respond)
{
    // The component is only needed to create the dialog and ends with this function; the dialog
    // lives on by itself.
    QQmlComponent component(window.engine());
    component.setData("import QtQuick\nimport QtQuick.Dialogs\nimport QtQuick.Controls.Material\n"
                      "FileDialog { fileMode: FileDialog.OpenFile }\n",
                      QUrl());
    QObject* dialog = component.create();
    if (!dialog) {
        respond(ChannelReply::error(QStringLiteral("dialog"), component.errorString()));
        return;
    }
    // Created from C++, the dialog has no owner yet. As a child of the window it is freed with it
    // even if the user never closes the dialog; otherwise the relay deletes it after the answer.
    dialog->setParent(&window);
    // Title and filters are set only when the caller sent them, so a missing entry keeps the
    // dialog's default instead of being overwritten with an empty value.
    if (args.contains(QStringLiteral("title")))
        dialog->setProperty("title", args.value(QStringLiteral("title")));
    if (args.contains(QStringLiteral("nameFilters")))
        dialog->setProperty("nameFilters", args.value(QStringLiteral("nameFilters")).toStringList());
    dialog->setProperty("parentWindow", QVariant::fromValue<QWindow*>(&window));
    // The relay takes over the responder and is connected before the dialog opens, so no answer
    // can come too early. The connections go by signal name because the dialog's C++ type is not
    // known here.
    auto* relay = new FileDialogRelay(dialog, std::move(respond));
    QObject::connect(dialog, SIGNAL(accepted()), relay, SLOT(accepted()));
    QObject::connect(dialog, SIGNAL(rejected()), relay, SLOT(rejected()));
    // Opening comes before the search below, which looks for the shown popup among the window's
    // children. When no such child is found, the dialog simply keeps the style's own look.
    QMetaObject::invokeMethod(dialog, "open");
    // Shown, the drawn dialog is a popup of the window.
    for (QObject* child : window.children())
        if (child->inherits("QQuickFileDialogImpl"))
            takeRootLook(window, child, qmlContext(dialog));
}

} // namespace

void NativeServices::_registerFileDialog(NativeChannels& channels)
{
    // The handler and the portal's answer both run after this method has returned, so they capture
    // guarded pointers rather than this object.
    QPointer<QQuickView> window = _window;
    QPointer<PortalFileChooser> portal = _portal;
    channels.registerChannel(channels::fileDialog, [window, portal](const QString& method, const QVariant& arguments, ChannelResponder respond) {
        if (method != QLatin1String("openFile")) {
            respond(ChannelReply::notImplemented());
            return;
        }
        if (!window || !portal) {
            respond(ChannelReply::error(QStringLiteral("gone"), QStringLiteral("the host is closing")));
            return;
        }
        // Arguments that are not a map turn into an empty one; title and filters are then empty
        // too, and the request still goes through.
        const QVariantMap args = arguments.toMap();
        // The desktop's own dialog first; without a portal, the one drawn in the app's look.
        portal->openFile(window, args.value(QStringLiteral("title")).toString(), args.value(QStringLiteral("nameFilters")).toStringList(),
                         [window, args, respond](PortalAnswer answer) {
                             // Each kind leads to one reply. A cancelled dialog is a success
                             // without a value, as in the drawn dialog. A failure is reported
                             // without a second dialog, because there the portal had already taken
                             // the request.
                             switch (answer.kind) {
                             case PortalAnswer::Kind::chosen:
                                 respond(ChannelReply::success(answer.path));
                                 return;
                             case PortalAnswer::Kind::cancelled:
                                 respond(ChannelReply::success());
                                 return;
                             case PortalAnswer::Kind::failed:
                                 respond(ChannelReply::error(QStringLiteral("portal"), answer.problem));
                                 return;
                             // The call to the portal did not go through, so the drawn dialog
                             // takes its place. The window is checked again because it may have
                             // been closed while the portal's answer was awaited.
                             case PortalAnswer::Kind::unavailable:
                                 if (!window)
                                     respond(ChannelReply::error(QStringLiteral("gone"), QStringLiteral("the host is closing")));
                                 else
                                     openDrawnDialog(*window, args, respond);
                                 return;
                             }
                         });
    });
}

void NativeServices::_registerSecureStorage(NativeChannels& channels)
{
    // Only the kind of job depends on the method; key, options and reply are shared below. An
    // unknown method returns before that part, so the job is never null there.
    channels.registerChannel(channels::secureStorage, [](const QString& method, const QVariant& arguments, ChannelResponder respond) {
        const QVariantMap args = arguments.toMap();
        // The items live under the service name of the app's secret store, whatever a caller asks for.
        const QString service = QString::fromLatin1(KeystoreSecretStore::serviceName);
        const QString key = args.value(QStringLiteral("key")).toString();
        QKeychain::Job* job = nullptr;
        if (method == QLatin1String("read")) {
            job = new QKeychain::ReadPasswordJob(service);
        } else if (method == QLatin1String("write")) {
            auto* write = new QKeychain::WritePasswordJob(service);
            write->setTextData(args.value(QStringLiteral("value")).toString());
            job = write;
        } else if (method == QLatin1String("delete")) {
            job = new QKeychain::DeletePasswordJob(service);
        } else {
            respond(ChannelReply::notImplemented());
            return;
        }
        // With no keychain to use, the job has to end in an error rather than store the secret as
        // plain text.
        job->setInsecureFallback(false);
        // The job deletes itself after it has finished, so it has no owner here and must not be
        // deleted or kept by the callback.
        job->setAutoDelete(true);
        job->setKey(key);
        // Connected before the start, so the end of the job is not missed. The callback captures
        // only a copy of the responder, so it does not depend on this object still being there.
        QObject::connect(job, &QKeychain::Job::finished, [respond](QKeychain::Job* j) {
            if (j->error() == QKeychain::NoError) {
                // Only a read job carries a text to return; a finished write or delete is answered
                // without a value.
                if (auto* read = qobject_cast<QKeychain::ReadPasswordJob*>(j))
                    respond(ChannelReply::success(read->textData()));
                else
                    respond(ChannelReply::success());
            } else if (j->error() == QKeychain::EntryNotFound) {
                respond(ChannelReply::success()); // a missing entry reads as null; deleting it is done
            } else {
                respond(ChannelReply::error(QStringLiteral("keychain"), j->errorString()));
            }
        });
        job->start();
    });
}

void NativeServices::_registerWindowManager(NativeChannels& channels)
{
    QPointer<QQuickView> window = _window;
    channels.registerChannel(channels::windowManager, [window](const QString& method, const QVariant& arguments, ChannelResponder respond) {
        if (!window) {
            respond(ChannelReply::error(QStringLiteral("gone"), QStringLiteral("the main window is closed")));
            return;
        }
        // States are flags that can be set together, so the setters below change their own bit and
        // keep the others. A maximised window sent to full screen holds both flags, and clearing
        // the full screen one leaves it maximised.
        const Qt::WindowStates states = window->windowStates();
        if (method == QLatin1String("ensureInitialized")) {
            respond(ChannelReply::success());
        } else if (method == QLatin1String("isFullScreen")) {
            respond(ChannelReply::success(bool(states & Qt::WindowFullScreen)));
        } else if (method == QLatin1String("isMaximized")) {
            respond(ChannelReply::success(bool(states & Qt::WindowMaximized)));
        } else if (method == QLatin1String("unmaximize")) {
            window->setWindowStates(states & ~Qt::WindowMaximized);
            respond(ChannelReply::success());
        } else if (method == QLatin1String("setFullScreen")) {
            // The argument is the bare value, not a map; a missing one converts to false and so
            // leaves full screen.
            const bool on = arguments.toBool();
            window->setWindowStates(on ? (states | Qt::WindowFullScreen) : (states & ~Qt::WindowFullScreen));
            respond(ChannelReply::success());
        } else {
            respond(ChannelReply::notImplemented());
        }
    });
}

} // namespace tavrin
