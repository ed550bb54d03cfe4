#pragma once
// The language row of the settings: the language chosen (its own name, or "automatic" when the
// system's languages decide), and a chooser of the system choice followed by every shipped
// language in the order the application offers them. A stored code that no table serves
// counts as the system choice.

#include "ui/screens/settings/settings_rows.h"

#include "core/base/task.h"
#include <QPointer>
#include <QString>
#include <QWidget>

namespace corvane {

class AppModel;
class AppLocalizations;

class LanguageTile final : public QWidget {
    Q_OBJECT
public:
    // The longest a language's name may be at the row's end before it is cut.
    static constexpr int kNameMaxWidth = 180;

    explicit LanguageTile(QWidget *parent = nullptr);

    // The current choice: the shipped code of the model's language override, or "" (system).
    static QString currentCode(const AppModel &model);
    // The name of a choice in the chooser and at the row's end: the language's own name from
    // the table, the code itself when it has none, the "automatic" text for "".
    static QString nameOf(const QString &code, const AppLocalizations &t);
    // The codes the chooser lists: "" (the system), then every shipped language.
    static QStringList choices();

    // Opens the chooser (as a press of the row does).
    void openChooser();

    settings::SettingsRow *row() const { return m_row; }
    void refresh();

protected:
    void changeEvent(QEvent *) override;
    void showEvent(QShowEvent *) override;

private:
    static QCoro::Task<void> runChooser(QPointer<LanguageTile> self);

    settings::SettingsRow *m_row;
    bool m_choosing = false;
};

} // namespace corvane
