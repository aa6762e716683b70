// The host's open-file dialog: the desktop's own through the file chooser portal, answered here by
// a portal of the test's own on the private session bus; without a portal, the dialog Qt Quick
// draws, in the look of the window's root.
#include "async_test.h"
#include "core/native_channels.h"
#include "host/main_window.h"
#include "host/native_services.h"
#include "host/portal_file_chooser.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QFile>
#include <QQuickItem>
#include <QQuickStyle>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <cmath>
#include <gtest/gtest.h>

using namespace tavrin;
using namespace tavrin::test;

namespace {

// The bus name and object path at which applications look for the desktop portal; the fake has to
// take exactly these to be found.
const QString kPortalName = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");

using Filters = QList<std::pair<QString, QStringList>>;

// (sa(us)): a filter's name and its patterns (a rule of another kind than a glob is written "mime:").
std::pair<QString, QStringList> readFilter(const QDBusArgument& arg)
{
    // A QDBusArgument is read like a stream: each step moves on, and the begin and end calls must
    // follow the nesting of the signature exactly. The outer structure holds the name and an
    // array, whose elements are structures of a number and a text.
    QString name;
    QStringList patterns;
    arg.beginStructure();
    arg >> name;
    arg.beginArray();
    while (!arg.atEnd()) {
        uint kind = 0;
        QString pattern;
        arg.beginStructure();
        arg >> kind >> pattern;
        arg.endStructure();
        patterns << (kind == 0 ? pattern : QStringLiteral("mime:") + pattern);
    }
    arg.endArray();
    arg.endStructure();
    return {name, patterns};
}

// Reads the whole list, an array of the structures that readFilter() takes one at a time.
Filters readFilters(const QVariant& value)
{
    Filters out;
    const QDBusArgument arg = value.value<QDBusArgument>();
    arg.beginArray();
    while (!arg.atEnd())
        out << readFilter(arg);
    arg.endArray();
    return out;
}

// The file chooser of a desktop portal, answering every request as the test says.
class FakePortal : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.FileChooser")
public:
    // Keeps a handle to the portal's own connection, since the answer signal has to leave from
    // there and not from the host's connection.
    explicit FakePortal(QDBusConnection bus) : _bus(std::move(bus)) {}

    // The answer to give next, set by the test before it asks: 0 for chosen, 1 for cancelled, 2
    // for ended in another way. The fields from calls onwards record what the host sent.
    uint response = 0;
    QStringList uris;
    int calls = 0;
    QString title;
    // This and multiple start at the opposite of what the test expects, so its checks cannot pass
    // on the initial values.
    bool modal = false;
    bool multiple = true;
    Filters filters;
    // Holds one filter, or none when the request did not name a current one.
    Filters currentFilter;

public Q_SLOTS:
    // The slot's name and parameter types form the D-Bus method. The trailing QDBusMessage is not
    // part of that signature: Qt fills it with the incoming call, which is needed here for the
    // sender's name.
    QDBusObjectPath OpenFile(const QString& parentWindow, const QString& dialogTitle, const QVariantMap& options, const QDBusMessage& message)
    {
        Q_UNUSED(parentWindow);
        ++calls;
        title = dialogTitle;
        modal = options.value(QStringLiteral("modal")).toBool();
        multiple = options.value(QStringLiteral("multiple")).toBool();
        filters = readFilters(options.value(QStringLiteral("filters")));
        // Without this, a request that names no current filter would show the one from the request
        // before.
        currentFilter.clear();
        if (options.contains(QStringLiteral("current_filter")))
            currentFilter << readFilter(options.value(QStringLiteral("current_filter")).value<QDBusArgument>());
        // The request's path is built from the caller's bus name and its token: sender ":1.42"
        // with token "t" becomes ".../request/1_42/t". The caller can work out the same path
        // beforehand and listen there before it asks.
        QString sender = message.service();
        sender.remove(0, 1).replace(QLatin1Char('.'), QLatin1Char('_'));
        const QString handle = kPortalPath + QStringLiteral("/request/") + sender + QLatin1Char('/') +
                               options.value(QStringLiteral("handle_token")).toString();
        // The answer comes once the user is done, after the call has returned.
        QTimer::singleShot(0, this, [this, handle] {
            // The signal comes from the request's path rather than the portal's, which is how a
            // caller tells its own answer from others.
            QDBusMessage signal = QDBusMessage::createSignal(handle, QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"));
            signal << response << QVariantMap{{QStringLiteral("uris"), uris}};
            _bus.send(signal);
        });
        return QDBusObjectPath(handle);
    }

private:
    QDBusConnection _bus;
};

class FileDialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Skipping here leaves out the test body but not TearDown(), which therefore checks
        // whether a portal was started.
        if (!QDBusConnection::sessionBus().isConnected())
            GTEST_SKIP() << "no session bus";
        // The app's style, as the app library sets it before its root loads.
        QQuickStyle::setStyle(QStringLiteral("Material"));
        services = std::make_unique<NativeServices>(channels, window);
    }
    void TearDown() override
    {
        if (portal) {
            // The object is taken off the bus while portal and portalBus still exist. Closing the
            // named connection lets a later test connect under the same name afresh.
            portalBus->unregisterObject(kPortalPath);
            portalBus->unregisterService(kPortalName);
            QDBusConnection::disconnectFromBus(portalBus->name());
        }
    }
    // A portal on a connection of its own, as a desktop has it.
    void startPortal()
    {
        // A connection separate from the host's, so that question and answer really cross the bus.
        portalBus.emplace(QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("fake-portal")));
        ASSERT_TRUE(portalBus->isConnected());
        portal = std::make_unique<FakePortal>(*portalBus);
        // The object comes before the name: whoever sees the name on the bus finds the object
        // already in place.
        ASSERT_TRUE(portalBus->registerObject(kPortalPath, portal.get(), QDBusConnection::ExportAllSlots));
        ASSERT_TRUE(portalBus->registerService(kPortalName));
        // Asks through the session connection, since that is the view of the bus that matters for
        // finding the portal.
        ASSERT_TRUE(spinUntil([] { return QDBusConnection::sessionBus().interface()->isServiceRegistered(kPortalName).value(); },
                              "the portal's name on the bus"));
    }
    // Used with and without a portal, so both kinds of dialog get the same request. The first of
    // the two filters is the one expected to be in force.
    static QVariantMap openFileArguments()
    {
        return QVariantMap{{QStringLiteral("title"), QStringLiteral("Load subtitle file")},
                           {QStringLiteral("nameFilters"),
                            QStringList{QStringLiteral("Subtitles (*.srt *.ass *.ssa *.vtt *.sub)"), QStringLiteral("All (*)")}}};
    }
    // The waiting runs the event loop. The fake portal lives in the same thread, so its slot and
    // its timer get their turn there.
    ChannelReply openFile() { return await(channels.invoke(channels::fileDialog, QStringLiteral("openFile"), openFileArguments())); }

    MainWindow window;
    NativeChannels channels;
    // Declared after the window and the channels it is built on, so it is destroyed before them.
    std::unique_ptr<NativeServices> services;
    // Optional because a QDBusConnection cannot be made without a name, and a test without a
    // portal has none.
    std::optional<QDBusConnection> portalBus;
    std::unique_ptr<FakePortal> portal;
};

TEST(NameFilterTest, ReadsTheNameAndTheGlobs)
{
    EXPECT_EQ(NameFilter::parse(QStringLiteral("Subtitles (*.srt *.ass)")), (NameFilter{QStringLiteral("Subtitles"), {QStringLiteral("*.srt"), QStringLiteral("*.ass")}}));
    EXPECT_EQ(NameFilter::parse(QStringLiteral("Alle Dateien (*)")), (NameFilter{QStringLiteral("Alle Dateien"), {QStringLiteral("*")}}));
    // Without brackets the whole text serves both as the name and as the glob.
    EXPECT_EQ(NameFilter::parse(QStringLiteral("*.srt")), (NameFilter{QStringLiteral("*.srt"), {QStringLiteral("*.srt")}}));
}

TEST_F(FileDialogTest, ThePortalsDialogIsAskedWithTheFiltersAndItsAnswerComesBack)
{
    // An ASSERT inside startPortal() ends that function alone; this wrapper ends the test as well.
    ASSERT_NO_FATAL_FAILURE(startPortal());
    // What the answers turn into: a local file address becomes a plain path with "%20" decoded, a
    // remote one a success with an empty text, a cancelled dialog a success with no value, and an
    // ending of another kind an error.
    const struct {
        const char* name;
        uint response;
        QStringList uris;
        ChannelReply::Kind kind;
        QVariant value;
    } cases[] = {
        {"chosen", 0, {QStringLiteral("file:///home/viewer/Films/The%20Film.en.srt")}, ChannelReply::Kind::success,
         QStringLiteral("/home/viewer/Films/The Film.en.srt")},
        {"noLocalPath", 0, {QStringLiteral("https://example.com/film.srt")}, ChannelReply::Kind::success, QString()},
        {"cancelled", 1, {}, ChannelReply::Kind::success, QVariant()},
        {"endedOtherwise", 2, {}, ChannelReply::Kind::error, QVariant()},
    };
    int calls = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        portal->response = c.response;
        portal->uris = c.uris;
        const ChannelReply reply = openFile();
        // Exactly one request reaches the portal for each question, whatever its answer.
        EXPECT_EQ(portal->calls, ++calls);
        EXPECT_EQ(reply.kind, c.kind) << reply.problem().toStdString();
        if (c.kind == ChannelReply::Kind::success) {
            // An empty text and no value both read as "" through toString(), so null is compared
            // on its own; that is what tells a remote address from a cancelled dialog.
            EXPECT_EQ(reply.value.isNull(), c.value.isNull());
            EXPECT_EQ(reply.value.toString(), c.value.toString());
        }
    }
    // The fake still holds the last request, and every case asked with the same arguments, so one
    // look after the loop is enough.
    EXPECT_EQ(portal->title, QStringLiteral("Load subtitle file"));
    EXPECT_TRUE(portal->modal);
    EXPECT_FALSE(portal->multiple);
    const Filters subtitles{{QStringLiteral("Subtitles"), {"*.srt", "*.ass", "*.ssa", "*.vtt", "*.sub"}}};
    const Filters all{{QStringLiteral("All"), {"*"}}};
    EXPECT_EQ(portal->filters, subtitles + all);
    EXPECT_EQ(portal->currentFilter, subtitles) << "subtitle files are the filter in force";
}

// Relative luminance of an sRGB colour, from 0 for black to 1 for white. Each channel is first
// made linear, so a value of 0.5 counts as about 0.21, and then weighted by how bright it looks to
// the eye.
double luminance(QColor c)
{
    auto ch = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * ch(c.redF()) + 0.7152 * ch(c.greenF()) + 0.0722 * ch(c.blueF());
}
// The ratio of lighter to darker, whichever argument is which: 1 for equal colours, and 1.05 /
// 0.05 = 21 for black and white.
double contrast(QColor a, QColor b)
{
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Waits for an answer that comes after the test has gone on.
QCoro::Task<void> keepAnswer(QCoro::Task<ChannelReply> asked, std::optional<ChannelReply>* out)
{
    *out = co_await std::move(asked);
}

// Collects matches depth first. An invisible item ends the search in its branch, so what is found
// is what the viewer can see; a null start gives an empty list.
QList<QQuickItem*> itemsWithText(QQuickItem* from, const QString& text)
{
    QList<QQuickItem*> out;
    if (!from || !from->isVisible())
        return out;
    // Reads the property by name, so any item type will do. An item without one gives an empty
    // string, which matches nothing but a search for an empty text.
    if (from->property("text").toString() == text)
        out << from;
    for (QQuickItem* child : from->childItems())
        out << itemsWithText(child, text);
    return out;
}

// Without a portal the dialog is drawn in the window, in the look of the window's root (dark or
// light), subtitle files first; the chosen file's name stands out on its highlight.
TEST_F(FileDialogTest, WithoutAPortalTheDrawnDialogTakesTheAppsLook)
{
    QTemporaryDir files;
    // One file that passes the subtitle filter and one that does not; the contents play no part.
    for (const char* name : {"film.srt", "notes.txt"}) {
        QFile f(files.filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("1\n00:00:01,000 --> 00:00:02,000\nHello\n");
    }
    QTemporaryDir roots;
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    for (const bool dark : {true, false}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        // The app's root, as it sets the look for everything in it.
        const QString root = roots.filePath(QString::fromLatin1(dark ? "dark.qml" : "light.qml"));
        {
            // The block closes the file, and so writes it out, before the window loads it.
            QFile f(root);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(QByteArray("import QtQuick\nimport QtQuick.Controls\nimport QtQuick.Controls.Material\n"
                               "Control {\n    anchors.fill: parent\n") +
                    (dark ? "    Material.theme: Material.Dark\n    Material.background: \"#141218\"\n    Material.foreground: \"#E6E0E9\"\n"
                            "    Material.accent: \"#D0BCFF\"\n    Material.primary: \"#D0BCFF\"\n"
                          : "    Material.theme: Material.Light\n    Material.background: \"#FEF7FF\"\n    Material.foreground: \"#1D1B20\"\n"
                            "    Material.accent: \"#6750A4\"\n    Material.primary: \"#6750A4\"\n") +
                    "    background: Rectangle { color: parent.Material.background }\n}\n");
        }
        // Each look has a file name of its own because the QML engine keeps a loaded component by
        // its address; a rewritten file under the same name could show the former look.
        window.setSource(QUrl::fromLocalFile(root));
        ASSERT_TRUE(window.rootObject()) << window.errors().value(0).toString().toStdString();

        std::optional<ChannelReply> reply;
        // Not awaited here: the answer comes when the test accepts the dialog further down. The
        // coroutine writes through the pointer to reply, which lives until the end of this round.
        QCoro::Task<void> call = keepAnswer(channels.invoke(channels::fileDialog, QStringLiteral("openFile"), openFileArguments()), &reply);
        QObject* dialog = nullptr;
        ASSERT_TRUE(spinUntil([&] {
            // The drawn dialog is found by class name among the window's children. Asking for
            // "opened" as well passes over a dialog that is not open, such as one from the first
            // round.
            for (QObject* child : window.children())
                if (child->inherits("QQuickFileDialogImpl") && child->property("opened").toBool())
                    dialog = child;
            return dialog != nullptr;
        }, "the drawn dialog to open"));
        dialog->setProperty("currentFolder", QUrl::fromLocalFile(files.path()));
        // The folder is listed in the background. The text file's absence means something only
        // after the subtitle file has appeared.
        ASSERT_TRUE(spinUntil([&] { return !itemsWithText(window.contentItem(), QStringLiteral("film.srt")).isEmpty(); },
                              "the folder's subtitle file listed"));
        EXPECT_TRUE(itemsWithText(window.contentItem(), QStringLiteral("notes.txt")).isEmpty()) << "subtitle files are the filter in force";

        // The dialog's surface follows the theme.
        auto* background = dialog->property("background").value<QQuickItem*>();
        ASSERT_TRUE(background);
        const QColor surface = background->property("color").value<QColor>();
        EXPECT_EQ(surface.lightnessF() < 0.5, dark) << surface.name().toStdString();

        // Chosen, the file's row is highlighted and its name stands out on the highlight.
        QQuickItem* label = nullptr;
        // The name may also be the text of the button around the label. The text item is the one
        // whose colour is actually drawn.
        for (QQuickItem* i : itemsWithText(window.contentItem(), QStringLiteral("film.srt")))
            if (i->inherits("QQuickText"))
                label = i;
        ASSERT_TRUE(label);
        // Climbs from the label to the clickable row that contains it; the loop ends with null if
        // there is none.
        QQuickItem* row = label;
        while (row && !row->inherits("QQuickAbstractButton"))
            row = row->parentItem();
        ASSERT_TRUE(row);
        QTest::mouseClick(&window, Qt::LeftButton, Qt::NoModifier, row->mapToScene(QPointF(row->width() / 2, row->height() / 2)).toPoint());
        ASSERT_TRUE(spinUntil([&] { return row->property("highlighted").toBool(); }, "the row highlighted"));

        const QImage shot = window.grabWindow();
        // The grabbed image is in device pixels: a window 1280 wide on a screen of scale 2 gives
        // an image 2560 wide, so positions in the scene are multiplied by 2.
        const qreal scale = shot.width() / qreal(window.width());
        // Three pixels in from the left edge, at half height, to meet the highlight itself and not
        // the letters of the name.
        const QPointF edge = row->mapToScene(QPointF(3, row->height() / 2));
        const QColor highlight = shot.pixelColor((edge * scale).toPoint());
        const QColor text = label->property("color").value<QColor>();
        // 4.5 to 1 is the usual accessibility minimum for text of normal size.
        EXPECT_GE(contrast(text, highlight), 4.5) << text.name().toStdString() << " on " << highlight.name().toStdString();

        // Called by name, as the dialog is known here merely as a QObject.
        QMetaObject::invokeMethod(dialog, "accept");
        ASSERT_TRUE(spinUntil([&] { return reply.has_value(); }, "the dialog's answer"));
        EXPECT_TRUE(reply->isSuccess()) << reply->problem().toStdString();
        EXPECT_EQ(reply->value.toString(), files.filePath(QStringLiteral("film.srt")));
    }
}

} // namespace

#include "file_dialog_test.moc"
