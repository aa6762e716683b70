#pragma once
// The desktop's light or dark preference, read from the desktop portal's appearance setting
// over D-Bus and followed when it changes. "No preference" is light, as desktops draw it; without
// a portal (or with an answer it cannot read) the toolkit's own hint decides.

#include "data/models/app_settings.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QObject>
#include <QVariant>
#include <optional>

namespace tavrin {

// The toolkit's hint without a portal: a dark window colour in the application's palette.
bool toolkitPrefersDark();

class SystemAppearance : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool prefersDark READ prefersDark NOTIFY prefersDarkChanged)

public:
    static constexpr const char* portalService = "org.freedesktop.portal.Desktop";
    static constexpr const char* portalPath = "/org/freedesktop/portal/desktop";
    static constexpr const char* portalInterface = "org.freedesktop.portal.Settings";

    explicit SystemAppearance(QDBusConnection bus, QObject* parent = nullptr);

    bool prefersDark() const { return _prefersDark; }

    // The portal's "color-scheme": 1 dark, 2 light or 0 (no preference) light; anything else:
    // none. Variants nested by the portal's Read are unwrapped.
    static std::optional<bool> darkFromPortal(const QVariant& value);

Q_SIGNALS:
    void prefersDarkChanged();

private Q_SLOTS:
    void _onSettingChanged(const QDBusMessage& message);

private:
    void _set(std::optional<bool> dark);

    QDBusConnection _bus;
    bool _prefersDark = toolkitPrefersDark();
};

// Whether the dark theme is in force for the user's theme mode.
bool usesDarkTheme(AppThemeMode mode, bool systemPrefersDark);

} // namespace tavrin
