#pragma once
// The first route while the vault is unlocked: the four sections (vault, generator, health,
// settings) side by side, only the chosen one visible, switched by a navigation rail from
// 600 logical pixels of width on and by a bottom bar below that. The rail also carries the
// lock button; Ctrl+L and Meta+L lock from anywhere in the window.
//
// Only the section shown first is made with the shell; each other one is made the first time
// it is chosen and then kept, so that it keeps its state (a search typed, a password made)
// from one visit to the next.
//
// Every pointer press anywhere in the window (pages and dialogs above the shell included)
// counts as activity for the idle lock, before it reaches its target; key presses, wheel
// and pointer movement do not. The root makes a new shell on every unlock, so each unlock
// starts on the vault section.

#include <QAbstractButton>
#include <QFont>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <array>

class QStackedWidget;
class QToolButton;

namespace corvane {

class AppModel;
class HealthScreen;
class SettingsScreen;
class VaultScreen;

// One destination of the rail or the bottom bar: the indicator behind the icon, the label
// always visible under it.
class NavDestination final : public QAbstractButton {
    Q_OBJECT
public:
    NavDestination(QString icon, QString selectedIcon, bool rail, QWidget *parent = nullptr);
    QSize sizeHint() const override;
    // The label's font (a selected destination's is bolder, so wider) and the room it has
    // across the destination.
    static QFont labelFont(bool selected);
    int labelRoom() const { return width() - 2 * kLabelInset; }
    static constexpr int kLabelInset = 2;

protected:
    void paintEvent(QPaintEvent *) override;

private:
    QString m_icon;
    QString m_selectedIcon;
    bool m_rail;
};

class HomeShell final : public QWidget {
    Q_OBJECT
public:
    enum Section { vault, generator, health, settings };
    static constexpr int kSections = 4;
    static constexpr int kRailFrom = 600;
    // The rail is this wide, or as wide as the longest label of the language needs (up to
    // the most it takes from the content); a label still longer is cut.
    static constexpr int kRailWidth = 80;
    static constexpr int kRailMaxWidth = 136;
    static constexpr int kBarHeight = 80;

    explicit HomeShell(QWidget *parent = nullptr);
    ~HomeShell() override;

    int selectedIndex() const { return m_selected; }
    // Chooses a section, as the rail and the bar do.
    void select(int index);
    bool railShown() const { return m_railShown; }
    int railWidth() const { return m_railWidth; }

    // ---- parts, for tests and the screenshot tool (null until the shell is placed under
    // the model, and for a section not chosen yet) ----
    QWidget *section(int index) const;
    VaultScreen *vaultScreen() const;
    HealthScreen *healthScreen() const;
    SettingsScreen *settingsScreen() const;
    QWidget *rail() const { return m_rail; }
    QWidget *bottomBar() const { return m_bar; }
    QToolButton *lockButton() const { return m_lock; }
    NavDestination *railDestination(int index) const { return m_railItems[std::size_t(index)]; }
    NavDestination *barDestination(int index) const { return m_barItems[std::size_t(index)]; }

protected:
    bool event(QEvent *) override;
    void resizeEvent(QResizeEvent *) override;
    void changeEvent(QEvent *) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void build();
    // Makes the section if it is not made yet.
    void makeSection(int index);
    void placeParts();
    void retranslate();
    void restyle();
    void lock();
    bool inMyWindow(const QObject *object) const;
    AppModel *model() const;

    bool m_built = false;
    int m_selected = vault;
    bool m_railShown = false;
    int m_railWidth = kRailWidth;
    QStackedWidget *m_sections = nullptr;
    std::array<QWidget *, kSections> m_sectionWidgets{};
    QWidget *m_rail;
    QWidget *m_divider;
    QWidget *m_bar;
    QToolButton *m_lock;
    std::array<NavDestination *, kSections> m_railItems{};
    std::array<NavDestination *, kSections> m_barItems{};
    QPointer<AppModel> m_model;
};

} // namespace corvane
