/*
 * Gives QML the settings page, its pickers and the licence texts through the SettingsPages
 * singleton. The page and picker objects are built from the current ScreenContext and tied to the
 * owner passed in, while the licences are returned as plain maps.
 */
#include "settings_types.h"

#include "features/home/quick/home_types.h"
#include "features/settings/licence_page.h"
#include "features/settings/settings_page.h"
#include "state/screen_context.h"
#include "ui/navigation_stack.h"

#include <QQmlEngine>

namespace tavrin {

QObject* SettingsPages::screen(QObject* owner, QObject* navigation)
{
    ScreenContext& context = ScreenContext::current();
    // The page takes the session by reference, so without one QML gets null instead of an object.
    if (!context.session())
        return nullptr;
    return ownedBy(new SettingsPage(*context.session(), qobject_cast<NavigationStack*>(navigation), context.text(),
                                    context.clock(), contextSettingsGate()),
                   owner);
}

QObject* SettingsPages::picker(QObject* owner, int picker)
{
    ScreenContext& context = ScreenContext::current();
    // The number from QML is cast to SettingsPicker below, so it is bounded first. Refresh is the
    // upper limit: a picker with a higher value is refused until this test is changed.
    if (!context.session() || picker < 0 || picker > SettingsPage::Refresh)
        return nullptr;
    return ownedBy(new PickerState(SettingsPicker(picker), context.session()->settings(), context.text()), owner);
}

QVariantList SettingsPages::licences() const
{
    QVariantList out;
    for (const LicenceEntry& entry : licencePageEntries())
        out << QVariantMap{{QStringLiteral("names"), entry.packages.join(QStringLiteral(", "))},
                           {QStringLiteral("text"), entry.text}};
    return out;
}

void registerSettingsTypes()
{
    constexpr const char* uri = "Tavrin.Settings";
    const QString reason = QStringLiteral("made in C++");
    qmlRegisterUncreatableType<SettingsPage>(uri, 1, 0, "SettingsState", reason);
    qmlRegisterUncreatableType<PickerState>(uri, 1, 0, "PickerState", reason);
    qmlRegisterSingletonType<SettingsPages>(uri, 1, 0, "SettingsPages",
                                            [](QQmlEngine*, QJSEngine*) -> QObject* { return new SettingsPages; });
}

} // namespace tavrin
