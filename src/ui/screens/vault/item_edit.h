#pragma once
// The form in which an item is created, edited or duplicated: a name, one editor per field
// of the type's field list, a group with suggestions from the vault's groups, and the
// favourite switch. Password-like fields offer the generator and show strength and breach
// badges. Saving trims every value, drops empty ones, normalises the one-time-code secret
// and stores the item through the model; the page then closes with the saved id (a QString
// in the page's QVariant result).
//
// An import's "notes" and "folder" (values the type has no field for) are offered for editing
// after the type's fields when the item has them; any other field the form has no editor for
// is kept as it is. The typed texts live only in the form's fields; when the vault locks,
// the form closes without saving and its fields are erased. The field editors are in
// field_editor.h, the top bar in item_edit_bar.h.

#include "core/vault/models.h"
#include "ui/widgets/breach_badge.h"

#include "core/base/task.h"
#include "ui/framework/focus_return.h"
#include <QPointer>
#include <QString>
#include <QWidget>
#include <optional>
#include <vector>

class QLabel;
class QListWidget;
class QPushButton;

namespace corvane {

class ItemEditBar;
class StrengthGauge;
class SwitchTile;
class TextField;

namespace item_edit {
class FieldEditor;
}

class ItemEditScreen final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxColumnWidth = 560;

    // `itemId`: the item being edited (none for a new item and for a duplicate).
    // `initial`: the values of a duplicate; used only without `itemId`.
    explicit ItemEditScreen(ItemType type, std::optional<QString> itemId = std::nullopt,
                            std::optional<ItemData> initial = std::nullopt, QWidget *parent = nullptr);
    ~ItemEditScreen() override;

    ItemType type() const { return m_type; }
    const std::optional<QString> &itemId() const { return m_itemId; }

    // Stores the item and closes the page with its id; on a failure the form stays with an
    // error text. Nothing happens while a save runs.
    QCoro::Task<void> save();
    // Follows the model: closes the form without saving once the vault is no longer unlocked.
    void refresh();

    bool saving() const { return m_saving; }
    // The error text under the form, or empty.
    QString errorText() const;
    // The "group" suggestions shown below the group field now (empty when hidden).
    QStringList visibleSuggestions() const;
    const QStringList &groupSuggestions() const { return m_suggestions; }

    // ---- parts, for tests and the screenshot tool ----
    TextField *nameField() const { return m_name; }
    TextField *groupField() const { return m_group; }
    item_edit::FieldEditor *editor(const QString &key) const;
    const std::vector<item_edit::FieldEditor *> &editors() const { return m_editors; }
    SwitchTile *favoriteSwitch() const { return m_favorite; }
    QPushButton *saveButton() const { return m_saveButton; }
    QPushButton *topSaveButton() const;
    StrengthGauge *passwordGauge() const { return m_gauge; }
    BreachBadge *passwordBadge() const { return m_passwordBadge; }
    QListWidget *suggestionList() const { return m_suggestionList; }

protected:
    bool event(QEvent *) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void changeEvent(QEvent *) override;
    void resizeEvent(QResizeEvent *) override;

private:
    // The form may be made before it is placed under the model (a page about to be pushed):
    // it reads the item and builds its fields once it is.
    void attach();
    static QCoro::Task<void> runSave(QPointer<ItemEditScreen> self);
    static QCoro::Task<void> runGenerator(QPointer<ItemEditScreen> self, QString key);
    void buildForm(const ItemData *source);
    void updatePasswordExtras();
    void updateSuggestions();
    void placeSuggestions();
    // Up, Down, Enter and Escape in the group field while suggestions show; true when used.
    bool chooseSuggestionByKey(int key);
    void setSaving(bool saving);
    // Shows `text` under the form (none: hides it) and tells assistive technology, which also
    // hears it as the description of `field`, the field it is about.
    void setError(const QString &text, QWidget *field = nullptr);
    void retranslate();
    // Empties every field (what was typed does not outlive the form) and drops the copies
    // held for saving.
    void erase();
    void close(std::optional<QString> savedId);

    ItemType m_type;
    std::optional<QString> m_itemId;
    std::optional<ItemData> m_initial; // until the form is built
    bool m_built = false;
    std::optional<Timestamp> m_createdAt;
    // Fields of the source item outside the form (not in the type's list, not "group").
    FieldMap m_carried;
    QStringList m_suggestions;
    bool m_saving = false;
    bool m_closed = false;

    ItemEditBar *m_bar;
    TextField *m_name;
    std::vector<item_edit::FieldEditor *> m_editors;
    StrengthGauge *m_gauge = nullptr;
    BreachBadge *m_passwordBadge = nullptr;
    QWidget *m_passwordExtras = nullptr;
    TextField *m_group;
    SwitchTile *m_favorite;
    QLabel *m_error;
    QPointer<QWidget> m_errorField;
    QPushButton *m_saveButton;
    FocusHold m_barSaveFocus; // each save button's focus while a save runs
    FocusHold m_saveFocus;
    QWidget *m_saveSpinner;
    QListWidget *m_suggestionList;
    QWidget *m_suggestionBox;
};

} // namespace corvane
