#pragma once
// The interface-language chooser of the first-run form: the button's label (the language in
// force) and the dialog's rows ("Match system" first, then the 40 languages in their order),
// and storing the choice as a new settings value made from the one shown.

#include "data/models/app_settings.h"

#include <QCoro/QCoroTask>
#include <QLocale>
#include <QObject>
#include <QVariantList>
#include <functional>

namespace tavrin {

class LanguageChoice : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString label READ label NOTIFY changed)
    Q_PROPERTY(QString chosenCode READ chosenCode NOTIFY changed)
    Q_PROPERTY(QVariantList rows READ rows NOTIFY changed)

public:
    static constexpr const char* matchSystem = "__system__";

    using Reader = std::function<AppSettings()>;
    using Writer = std::function<QCoro::Task<void>(AppSettings)>;

    // `inForce` is the locale in force in the view tree, for the label without a choice.
    LanguageChoice(Reader read, Writer write, QObject* parent = nullptr);

    void setLocaleInForce(const QLocale& locale);
    QString label() const;
    // Empty when no language is chosen.
    QString chosenCode() const;
    // {value, title, subtitle, checked}; the first row is "Match system" (its texts are looked
    // up by the view: title and subtitle are empty).
    QVariantList rows() const;

    // The dialog closed with `value`: "__system__" clears the choice, a code sets it.
    Q_INVOKABLE void choose(const QString& value);
    QCoro::Task<void> store(QString value);

public Q_SLOTS:
    // The settings changed.
    void refresh() { Q_EMIT changed(); }

Q_SIGNALS:
    void changed();

private:
    Reader _read;
    Writer _write;
    QLocale _inForce = QLocale::system();
};

} // namespace tavrin
