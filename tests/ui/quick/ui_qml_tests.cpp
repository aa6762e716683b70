// Runs the tst_*.qml files beside this file with Tavrin.Ui registered as the app registers it.
#include "core/failure.h"
#include "l10n/app_text.h"
#include "ui/failure_presentation.h"
#include "ui/app_theme.h"
#include "ui/quick/ui_types.h"

#include <QObject>
#include <QQmlContext>
#include <QQmlEngine>
#include <QtQuickTest>

namespace {

// A language of the tests' own, so that a change of language changes the text whatever the
// real tables hold.
constexpr tavrin::l10n::Message kTestTable[] = {
    {"common.retry", "Újra"},
    {"failure.connectingTo", "Kapcsolódás: {name}"},
};
// The test locale keeps a pointer to this table, so it has to live as long as Setup does.
const tavrin::l10n::MessageTable kTestMessages{kTestTable};

// Qt Quick Test calls the two slots by name: applicationAvailable before any QML runs, then
// qmlEngineAvailable with the engine. _text is null until the first has run. The QML tests reach
// the invokable methods through the context property testHooks.
class Setup : public QObject {
    Q_OBJECT
public:
    Q_INVOKABLE void useTestLanguage() { _text->setLocale(_testLocale); }
    Q_INVOKABLE void useEnglish() { _text->setLocale(tavrin::AppLocale::english()); }
    // The code must be one that byCode knows, because the result is dereferenced unchecked.
    Q_INVOKABLE void useLanguage(const QString& code) { _text->setLocale(*tavrin::AppLocale::byCode(code)); }
    Q_INVOKABLE QVariant expiredFailure() const { return QVariant::fromValue(tavrin::FailureFacts(tavrin::Failures::expired())); }
    Q_INVOKABLE QVariant serverFailure(int status) const { return QVariant::fromValue(tavrin::FailureFacts(tavrin::Failures::server(status))); }
    Q_INVOKABLE QVariant plainFailure(const QString& kind, const QString& message) const
    {
        // QML names the kind as text, so the kinds are tried from 0 up to unknown. This needs
        // unknown to stay the last one: a kind added after it would not be found. A name without a
        // match gives an invalid QVariant.
        for (int k = 0; k <= int(tavrin::FailureKind::unknown); ++k) {
            if (tavrin::failureKindName(tavrin::FailureKind(k)) == kind)
                return QVariant::fromValue(tavrin::FailureFacts(tavrin::Failure(tavrin::FailureKind(k), message)));
        }
        return {};
    }

public Q_SLOTS:
    void applicationAvailable()
    {
        _text = new tavrin::AppText(tavrin::AppLocale::english(), this);
        tavrin::registerUiTypes(_text, new tavrin::QmlTheme(this));
    }
    void qmlEngineAvailable(QQmlEngine* engine)
    {
        tavrin::addModuleImportPath(*engine);
        engine->rootContext()->setContextProperty("testHooks", this);
    }

private:
    tavrin::AppText* _text = nullptr;
    const tavrin::AppLocale _testLocale{"xx", "Test", "Test", &kTestMessages};
};

} // namespace

QUICK_TEST_MAIN_WITH_SETUP(ui_qml, Setup)

#include "ui_qml_tests.moc"
