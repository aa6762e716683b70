#pragma once
// The settings page's state over the session: the text of every row, rebuilt whenever the
// session or the viewer's user data notifies, and the page's actions. A picker is a page pushed
// for a result: it answers a map whose "value" is the choice (null for the "none" option), or
// nothing when cancelled, which changes nothing.

#include "features/home/home_screen.h"
#include "features/settings/settings_screen.h"

#include "state/user_data_follower.h"

#include <QAbstractListModel>
#include <QColor>
#include <QObject>
#include <QPointer>
#include <QUrl>

namespace tavrin {

class AppText;
class Clock;
class NavigationStack;
class Session;
class UserDataRepository;

inline const QUrl pickerPageUrl{QStringLiteral("qrc:/Tavrin/Settings/PickerDialog.qml")};
inline const QUrl parentalPageUrl{QStringLiteral("qrc:/Tavrin/Settings/ParentalScreen.qml")};

class SettingsPage : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool hasProfile READ hasProfile NOTIFY changed)
    Q_PROPERTY(QString profileName READ profileName NOTIFY changed)
    Q_PROPERTY(QString profileAddress READ profileAddress NOTIFY changed)
    Q_PROPERTY(bool easyInterface READ easyInterface NOTIFY changed)
    Q_PROPERTY(bool subtitlesOn READ subtitlesOn NOTIFY changed)
    Q_PROPERTY(bool subtitleShadow READ subtitleShadow NOTIFY changed)
    Q_PROPERTY(bool hasAccount READ hasAccount NOTIFY changed)
    Q_PROPERTY(QString statusText READ statusText NOTIFY changed)
    Q_PROPERTY(QString expiryText READ expiryText NOTIFY changed)
    Q_PROPERTY(QString connectionsText READ connectionsText NOTIFY changed)
    Q_PROPERTY(QString viewerLabel READ viewerLabel NOTIFY changed)
    Q_PROPERTY(QString viewerLetter READ viewerLetter NOTIFY changed)
    Q_PROPERTY(QColor viewerColour READ viewerColour NOTIFY changed)
    Q_PROPERTY(QString parentalSubtitle READ parentalSubtitle NOTIFY changed)
    Q_PROPERTY(QString versionText READ versionText CONSTANT)
    // Moves on every change, so that bindings through valueText() follow.
    Q_PROPERTY(int revision READ revision NOTIFY changed)
public:
    enum Picker { InterfaceLanguage, Theme, AudioLanguage, SubtitleLanguage, SubtitleSize, SubtitleBackground,
                  Decoding, Buffering, Refresh };
    Q_ENUM(Picker)

    SettingsPage(Session& session, NavigationStack* navigation, const AppText& text, Clock& clock,
                 SettingsGate gate, QObject* parent = nullptr);

    bool hasProfile() const;
    QString profileName() const;
    QString profileAddress() const;
    bool easyInterface() const;
    bool subtitlesOn() const;
    bool subtitleShadow() const;
    bool hasAccount() const;
    QString statusText() const;
    QString expiryText() const;      // empty: no row
    QString connectionsText() const; // empty: no row
    QString viewerLabel() const;
    QString viewerLetter() const;
    QColor viewerColour() const;
    QString parentalSubtitle() const;
    QString versionText() const { return QStringLiteral("1.4.0 (10)"); }
    int revision() const { return _revision; }

    // The value shown at the end of a picker's row.
    Q_INVOKABLE QString valueText(int picker) const;
    // Shows the picker and applies what it answers.
    Q_INVOKABLE void choose(int picker);
    QCoro::Task<void> chooseTask(int picker);
    Q_INVOKABLE void setEasyInterface(bool on);
    Q_INVOKABLE void setSubtitles(bool on);
    Q_INVOKABLE void setSubtitleShadow(bool on);
    Q_INVOKABLE void clearCache();
    Q_INVOKABLE void signOut();
    Q_INVOKABLE void openParental();

    // What a picker page's answer picks: none for a cancel, an empty optional inside for "none".
    static std::optional<std::optional<QString>> pickOf(const QVariant& answer);

Q_SIGNALS:
    void changed();
    void message(const QString& text);

private:
    QString _text(const SettingsText& t) const;

    QPointer<Session> _session;
    QPointer<NavigationStack> _navigation;
    const AppText& _appText;
    Clock& _clock;
    SettingsGate _gate;
    SettingsActions _actions;
    UserDataFollower _userData{this, [this] { Q_EMIT changed(); }};
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
    int _revision = 0;

public:
    ~SettingsPage() override { *_alive = false; }
};

// One picker's options after its search; the row of the current value is the selected one.
class PickerState : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(QString title READ title NOTIFY searchChanged)
    Q_PROPERTY(bool searchable READ searchable CONSTANT)
    Q_PROPERTY(QString search READ search WRITE setSearch NOTIFY searchChanged)
    Q_PROPERTY(int count READ count NOTIFY searchChanged)
    Q_PROPERTY(int selectedRow READ selectedRow NOTIFY searchChanged)
public:
    enum Role { LabelRole = Qt::UserRole + 1, DetailRole, SelectedRole, IsNoneRole, ValueRole };

    PickerState(SettingsPicker picker, const AppSettings& settings, const AppText& text, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    QString title() const { return _title; }
    bool searchable() const { return _spec.searchable; }
    QString search() const { return _search; }
    void setSearch(const QString& search);
    int count() const { return int(_shown.size()); }
    int selectedRow() const;
    // What the page answers for a row: {"value": code or null}.
    Q_INVOKABLE QVariant answerFor(int row) const;

Q_SIGNALS:
    void searchChanged();

private:
    PickerSpec _spec;
    std::optional<QString> _current;
    const AppText& _text;
    QString _title;
    QString _search;
    std::vector<PickerOption> _shown;
};

} // namespace tavrin
