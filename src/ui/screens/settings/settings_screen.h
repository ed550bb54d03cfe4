#pragma once
// The settings section of the home shell: every setting of the user and the ways into the
// data actions, the account, the update check and the maker's pages, in one scrolling list of
// titled groups (at most 640 wide, centred). It keeps no state of its own: it reads the model,
// follows each of its notifications and writes through its setters.
//
// Rows are added through a small API (addRow, addChoiceRow): a row is an icon, its texts as
// a function of the catalogue and the model (asked again on every notification and language
// change) and what activating it does. The rows that run a key operation (the master password,
// the paper vault, the new recovery kit) are disabled while one runs.

#include "ui/screens/paper_export.h"
#include "ui/screens/settings/settings_rows.h"

#include "core/base/task.h"
#include <QPointer>
#include <QString>
#include <QWidget>
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

class QScrollArea;

namespace corvane {

class AppLocalizations;
class AppModel;
class LanguageTile;
class TopBar;

class SettingsScreen final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxColumnWidth = 640;

    enum Group { security, account, theme, language, data, about };
    static constexpr int kGroups = 6;

    struct RowTexts {
        QString title;
        QString subtitle; // none when empty
        QString value;    // the text at the end of a value row
    };
    using TextsFn = std::function<RowTexts(const AppLocalizations &, const AppModel &)>;

    // A choice among a few numbers: the options in order, the text of a value, the model's
    // current value and its setter.
    struct ChoiceSetting {
        QString objectName;
        QString icon;
        std::function<QString(const AppLocalizations &)> title;
        std::vector<std::int64_t> options;
        std::function<QString(const AppLocalizations &, std::int64_t)> valueText;
        std::function<std::int64_t(const AppModel &)> current;
        std::function<void(AppModel &, std::int64_t)> set;
    };

    // What the data group's import and export rows run; a row without its action is left out.
    struct DataActions {
        std::function<void(QWidget *view)> import;
        std::function<void(QWidget *view)> exportVault;
    };
    // The build's identity as the about group shows it: its version label, and whether this
    // build updates itself (then the update row runs `checkForUpdates`).
    struct BuildFacts {
        QString label;
        bool updatesEnabled = false;
        std::function<QCoro::Task<void>(QWidget *view)> checkForUpdates;
    };
    // What this application provides; the build is the one of the update controller the
    // views below `view` use.
    static DataActions appDataActions();
    static BuildFacts appBuildFacts(const QWidget *view);

    explicit SettingsScreen(QWidget *parent = nullptr);
    ~SettingsScreen() override;

    // Follows the model (connected to its notifications).
    void refresh();

    // ---- building rows ----
    // Adds a row to `group`; `run` is what a press, Enter or Space does. With `keyOperation`
    // the row is disabled while a key operation of the model or a flow of this screen runs.
    settings::SettingsRow *addRow(Group group, const QString &objectName, const QString &icon,
                                  settings::SettingsRow::End end, TextsFn texts, std::function<void()> run,
                                  bool keyOperation = false);
    // Adds a choice row: the value at its end, a chooser of every option on a press.
    settings::SettingsRow *addChoiceRow(Group group, ChoiceSetting setting);

    // ---- the choices of the security group ----
    static const std::vector<std::int64_t> &autoLockOptions();  // minutes: 1, 5, 15, 60
    static const std::vector<std::int64_t> &clipboardOptions(); // seconds: 10, 30, 60, 120
    static const std::vector<std::int64_t> &revealOptions();    // seconds: 10, 30, 60

    // ---- the flows ----
    void openAccount();
    void checkForUpdates();
    void changeMaster();
    void renewKit();
    void printPaperVault();
    // The document offers and the paper vault's builder of the paper flows; tests pass fakes.
    void setPdfOfferDialogs(const PdfOfferDialogs *dialogs) { m_dialogs = dialogs; }
    void setPaperVaultBuilder(PaperVaultBuilder build) { m_buildPaper = std::move(build); }
    // Other data actions and another build identity (tests, the screenshot tool).
    void setDataActions(DataActions actions);
    void setBuildFacts(BuildFacts facts);

    // ---- parts, for tests and the screenshot tool ----
    TopBar *topBar() const { return m_bar; }
    QScrollArea *scrollArea() const { return m_scroll; }
    settings::SettingsGroup *group(Group g) const { return m_groups[std::size_t(g)]; }
    settings::SettingsRow *row(const QString &objectName) const;
    std::array<settings::SettingsRow *, 3> themeRows() const { return m_themeRows; }
    LanguageTile *languageTile() const { return m_language; }
    // Whether the platform has a biometric prompt (unknown until the model has answered).
    std::optional<bool> biometricsSupported() const { return m_biometricsSupported; }
    // Whether one of the key flows (master password, new kit, paper vault) runs.
    bool flowRunning() const { return m_flows > 0; }

protected:
    void changeEvent(QEvent *) override;

private:
    struct Entry {
        settings::SettingsRow *row;
        TextsFn texts;
        bool keyOperation;
    };

    void build();
    void retranslate();
    bool keyOperationBlocked() const;
    void flowStarted();
    void flowEnded(QPointer<QWidget> row);

    static QCoro::Task<void> runChoice(QPointer<SettingsScreen> self, QPointer<settings::SettingsRow> row,
                                       std::shared_ptr<const ChoiceSetting> setting);
    static QCoro::Task<void> runBiometrics(QPointer<SettingsScreen> self, bool on);
    static QCoro::Task<void> askBiometricSupport(QPointer<SettingsScreen> self);
    static QCoro::Task<void> runUpdateCheck(std::function<QCoro::Task<void>(QWidget *)> check, QWidget *view);
    static QCoro::Task<void> runChangeMaster(QPointer<SettingsScreen> self, QPointer<QWidget> row);
    static QCoro::Task<void> runRenewKit(QPointer<SettingsScreen> self, QPointer<QWidget> row);
    static QCoro::Task<void> runPaperVault(QPointer<SettingsScreen> self, QPointer<QWidget> row);

    TopBar *m_bar;
    QScrollArea *m_scroll;
    std::array<settings::SettingsGroup *, kGroups> m_groups{};
    std::vector<Entry> m_entries;
    settings::SettingsRow *m_biometrics = nullptr;
    std::array<settings::SettingsRow *, 3> m_themeRows{};
    LanguageTile *m_language = nullptr;
    std::optional<bool> m_biometricsSupported;
    int m_flows = 0;
    const PdfOfferDialogs *m_dialogs = nullptr;
    PaperVaultBuilder m_buildPaper;
    DataActions m_dataActions;
    BuildFacts m_build;
    bool m_buildGiven = false; // setBuildFacts was called: the controller's build no longer counts
    settings::SettingsRow *m_import = nullptr;
    settings::SettingsRow *m_export = nullptr;
    settings::SettingsRow *m_update = nullptr;
};

} // namespace corvane
