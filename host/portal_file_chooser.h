#pragma once
// The desktop's own open-file dialog through the XDG desktop portal (org.freedesktop.portal.
// FileChooser on the session bus): the desktop draws it in its own look, with its own places and
// recent files, whatever toolkit it uses.

#include <QDBusConnection>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <functional>
#include <optional>

class QDBusMessage;
class QDBusPendingCallWatcher;
class QWindow;

namespace tavrin {

// One name filter: "Subtitles (*.srt *.ass)" is named "Subtitles" with the globs "*.srt", "*.ass".
struct NameFilter {
    QString name;
    QStringList globs;
    // Reads a Qt-style filter; without globs in brackets the whole text is taken as one glob.
    static NameFilter parse(const QString& filter);
    bool operator==(const NameFilter&) const = default;
};

struct PortalAnswer {
    enum class Kind {
        chosen,      // `path` holds the chosen file's local path (empty for a file without one)
        cancelled,   // the user closed the dialog without a file
        failed,      // the portal opened the dialog but ended it otherwise: `problem` says how
        unavailable, // no portal answers on this bus: the caller shows a dialog of its own
    };
    Kind kind = Kind::cancelled;
    QString path;
    QString problem;
};

class PortalFileChooser : public QObject {
    Q_OBJECT
public:
    explicit PortalFileChooser(QDBusConnection bus, QObject* parent = nullptr);

    // Asks the portal for one file to open; `done` is called once, on this thread. `parent` lends
    // its window to the dialog where the platform can name it.
    void openFile(QWindow* parent, const QString& title, const QStringList& nameFilters, std::function<void(PortalAnswer)> done);

private Q_SLOTS:
    void _response(uint response, const QVariantMap& results, const QDBusMessage& message);

private:
    struct Pending {
        QString handle;
        std::function<void(PortalAnswer)> done;
    };
    void _listen(const QString& handle);
    void _finish(const QString& handle, PortalAnswer answer);

    QDBusConnection _bus;
    QList<Pending> _pending;
    int _tokens = 0;
};

} // namespace tavrin
