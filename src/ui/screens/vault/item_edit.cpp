/*
 * Builds and runs the form that adds or edits one vault item of a given type. The form is built
 * once, as soon as an app scope is found (on construction, polish or show). The source is the
 * stored item for an edit, or the prefill for a new item or duplicate. Fields the type does not
 * list are kept aside and written back on save. save() checks the name and shows the spinner, then
 * runSave() builds an ItemData from the form, awaits the model's save and closes the page with the
 * saved id. close() and the destructor both wipe what was typed.
 */
#include "ui/screens/vault/item_edit.h"

#include "core/app_model.h"
#include "core/base/errors.h"
#include "core/base/log.h"
#include "core/passwords/totp.h"
#include "l10n/generated/app_localizations.h"
#include "ui/framework/accessible_parts.h"
#include "ui/framework/app_scope.h"
#include "ui/framework/page_stack.h"
#include "ui/framework/plain_scroll.h"
#include "ui/framework/secret_text.h"
#include "ui/framework/text_field.h"
#include "ui/screens/generator_screen.h"
#include "ui/screens/vault/field_editor.h"
#include "ui/screens/vault/item_edit_bar.h"
#include "ui/theme/corvane_theme.h"
#include "ui/theme/icons.h"
#include "ui/widgets/item_presentation.h"
#include "ui/widgets/progress_arc.h"
#include "ui/widgets/rounded_box.h"
#include "ui/widgets/strength_gauge.h"
#include "ui/widgets/switch_tile.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

namespace corvane {

namespace {

// Vertical space, in pixels, left below each row of the form.
constexpr int kGap = 14;

// What an import keeps of a row beyond the type's fields: its other values as "key: value"
// lines in "notes", and its folder. The form offers both for editing, after the type's fields,
// when the item has them: what a user brought from another manager stays visible and theirs
// to change or clear.
constexpr FieldSpec kImportedNotes{"notes", false, false, true};
constexpr FieldSpec kImportedFolder{"folder", false, false, false};

// The two import keys get their labels here; every other key goes to fieldLabel.
QString editorLabel(const QWidget *view, const QString &key)
{
    const AppLocalizations &t = AppLocalizations::of(view);
    if (key == QLatin1String(kImportedNotes.key))
        return t.fieldNotes();
    if (key == QLatin1String(kImportedFolder.key))
        return t.fieldFolder();
    return fieldLabel(view, key);
}
// Suggestion panel sizes: the width follows the group field up to 360, and the height is 36 per
// row plus 12 up to 200.
constexpr int kSuggestionMaxWidth = 360;
constexpr int kSuggestionMaxHeight = 200;
constexpr int kSuggestionRowHeight = 36;

} // namespace

// ---- ItemEditScreen -------------------------------------------------------------------------

ItemEditScreen::ItemEditScreen(ItemType type, std::optional<QString> itemId, std::optional<ItemData> initial, QWidget *parent)
    : QWidget(parent)
    , m_type(type)
    , m_itemId(std::move(itemId))
    , m_bar(nullptr)
    , m_name(nullptr)
    , m_group(nullptr)
    , m_favorite(nullptr)
    , m_error(nullptr)
    , m_saveButton(nullptr)
    , m_saveSpinner(nullptr)
    , m_suggestionList(nullptr)
    , m_suggestionBox(nullptr)
{
    // Paints its own window-coloured background instead of letting its parent show through.
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Window);
    // Kept until attach(), since building may wait for the app scope.
    m_initial = std::move(initial);
    attach();
}

bool ItemEditScreen::event(QEvent *e)
{
    // Built once it is placed and about to be shown, never in the middle of a change of
    // parent: fields made there would take their style hints (the password bullet) from
    // the style being replaced.
    if (e->type() == QEvent::Polish || e->type() == QEvent::Show)
        attach();
    return QWidget::event(e);
}

void ItemEditScreen::attach()
{
    if (m_built)
        return;
    const AppModel *found = AppScope::find(this);
    if (!found)
        return; // not under the model yet
    m_built = true;
    const AppModel &model = *found;
    std::optional<ItemData> source;
    // An edited item is read from the model at build time, and the form starts blank if its id is
    // not found. Without an id, the prefill (a new item's values or a duplicate) is the source.
    if (m_itemId) {
        if (const auto it = model.items().constFind(*m_itemId); it != model.items().constEnd())
            source = it.value();
    } else if (m_initial) {
        source = std::move(m_initial);
    }
    // The prefill is dropped whether it was used or not, so no copy of it outlives the build.
    m_initial.reset();
    // Every source field the type does not list is kept aside, except "group", which has its own
    // field. For example, an imported login's "notes" and "folder" land here, and buildForm then
    // moves them to editors.
    if (source) {
        for (const auto &[key, value] : source->fields)
            if (key != QLatin1String("group") && !findFieldSpec(m_type, key))
                m_carried.set(key, value);
    }
    // The set drops repeats, so three items in "Work" give one suggestion. Empty groups are
    // skipped, and the list is sorted by QString's case-sensitive ordering.
    QSet<QString> groups;
    for (auto it = model.items().cbegin(); it != model.items().cend(); ++it)
        if (const QString g = it.value().field(QStringLiteral("group")); !g.isEmpty())
            groups.insert(g);
    m_suggestions = QStringList(groups.begin(), groups.end());
    std::sort(m_suggestions.begin(), m_suggestions.end());

    buildForm(source ? &*source : nullptr);
    AppScope::of(this);
    retranslate();
    // The page takes the focus when it is pushed and hands it to its first control: the name
    // field of a new item (or a duplicate), the way back when an item is edited.
    QWidget *first = m_itemId ? static_cast<QWidget *>(m_bar->backButton()) : m_name;
    setFocusProxy(first);
    first->setFocus(Qt::OtherFocusReason);
}

ItemEditScreen::~ItemEditScreen()
{
    // Wipes typed text even when the page is destroyed without going through close().
    erase();
}

void ItemEditScreen::buildForm(const ItemData *source)
{
    AppModel &model = AppScope::read(this);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    m_bar = new ItemEditBar(m_type, this);
    outer->addWidget(m_bar);
    connect(m_bar->backButton(), &QToolButton::clicked, this, [this] { close(std::nullopt); });
    connect(m_bar->saveButton(), &QPushButton::clicked, this, [this] { save(); });

    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("editScroll"));
    setPlainScrolling(scroll);
    auto *page = new QWidget;
    page->setAutoFillBackground(false);
    auto *centre = new QHBoxLayout(page);
    centre->setContentsMargins(20, 20, 20, 20);
    auto *columnWidget = new QWidget(page);
    columnWidget->setMaximumWidth(kMaxColumnWidth);
    // The column sits between two stretches of weight 1 against its 100 and is capped at
    // kMaxColumnWidth, so a wide window gives it equal margins on both sides.
    centre->addStretch(1);
    centre->addWidget(columnWidget, 100);
    centre->addStretch(1);
    scroll->setWidget(page);
    outer->addWidget(scroll, 1);
    // The suggestion panel is a child of the screen, not of the scrolled page, so it must be
    // placed again whenever the form scrolls.
    connect(scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, &ItemEditScreen::placeSuggestions);

    auto *column = new QVBoxLayout(columnWidget);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    m_name = new TextField(columnWidget);
    m_name->setObjectName(QStringLiteral("editName"));
    m_name->setText(source ? source->name : QString());
    column->addWidget(m_name);
    column->addSpacing(kGap);

    // One editor per field the type lists, in that order, filled from the source or left empty.
    for (const FieldSpec &fieldSpec : fieldSpecs(m_type)) {
        const QString key = QString::fromLatin1(fieldSpec.key);
        auto *editor = new item_edit::FieldEditor(fieldSpec, editorLabel(this, key), source ? source->field(key) : QString(), columnWidget);
        m_editors.push_back(editor);
        column->addWidget(editor);
        // Passphrase and PIN editors carry a breach badge inside the editor. The password instead
        // gets a strength gauge and a badge in a row below it.
        if (key == QLatin1String("passphrase") || key == QLatin1String("pin")) {
            auto *badge = new BreachBadge(editor->text(), true, model.scheduler());
            editor->setBadge(badge);
        }
        if (key == QLatin1String("password")) {
            m_passwordExtras = new QWidget(columnWidget);
            auto *extras = new QHBoxLayout(m_passwordExtras);
            extras->setContentsMargins(0, 8, 0, 0);
            extras->setSpacing(10);
            m_gauge = new StrengthGauge(editor->text(), m_passwordExtras);
            m_passwordBadge = new BreachBadge(editor->text(), false, model.scheduler(), {}, m_passwordExtras);
            extras->addWidget(m_gauge, 1);
            extras->addWidget(m_passwordBadge, 0, Qt::AlignTop);
            column->addWidget(m_passwordExtras);
            // Typing in the password updates the gauge and badge and shows or hides their row.
            connect(editor, &item_edit::FieldEditor::textEdited, this, &ItemEditScreen::updatePasswordExtras);
        }
        // The key is captured by value, so the generated value goes back to the editor that asked
        // for it.
        connect(editor, &item_edit::FieldEditor::generateRequested, this,
                [this, key] { runGenerator(QPointer<ItemEditScreen>(this), key); });
        column->addSpacing(kGap);
    }

    // An import extra gets an editor only when it has a non-empty carried value.
    for (const FieldSpec *extra : {&kImportedNotes, &kImportedFolder}) {
        const QString key = QString::fromLatin1(extra->key);
        const QString text = m_carried.value(key);
        if (text.isEmpty())
            continue;
        auto *editor = new item_edit::FieldEditor(*extra, editorLabel(this, key), text, columnWidget);
        m_editors.push_back(editor);
        column->addWidget(editor);
        column->addSpacing(kGap);
        // Saved from its editor from now on: a value the user clears is gone.
        m_carried.remove(key);
    }

    m_group = new TextField(columnWidget);
    m_group->setObjectName(QStringLiteral("editGroup"));
    m_group->setText(source ? source->field(QStringLiteral("group")) : QString());
    // The screen filters the group field's events: arrows, Enter and Escape for the suggestions,
    // focus for the hint and the panel, and resize or move to place the panel.
    m_group->installEventFilter(this);
    // The folder stands in front of the field, level with its outline (which starts 8 down
    // to leave room for the raised label).
    auto *groupRow = new QHBoxLayout;
    groupRow->setSpacing(10);
    auto *folder = new IconView(QStringLiteral("folder"), &CorvaneTokens::textMuted, 20, columnWidget);
    auto *folderBox = new QVBoxLayout;
    folderBox->setContentsMargins(0, 8, 0, 0);
    folderBox->addWidget(folder, 0, Qt::AlignCenter);
    groupRow->addLayout(folderBox);
    groupRow->addWidget(m_group, 1);
    column->addLayout(groupRow);
    // textEdited fires only on typing, not on setText, so picking a suggestion does not filter the
    // list again.
    connect(m_group, &QLineEdit::textEdited, this, &ItemEditScreen::updateSuggestions);
    column->addSpacing(kGap);

    m_favorite = new SwitchTile(QString(), columnWidget);
    m_favorite->setObjectName(QStringLiteral("editFavorite"));
    // A new item starts unstarred.
    m_favorite->setChecked(source && source->favorite);
    column->addWidget(m_favorite);

    m_error = new QLabel(columnWidget);
    // Plain text, so an error string is never read as markup.
    m_error->setTextFormat(Qt::PlainText);
    m_error->setWordWrap(true);
    m_error->setObjectName(QStringLiteral("editError"));
    setTone(m_error, Tone::danger);
    m_error->setContentsMargins(0, 8, 0, 0);
    m_error->hide();
    setAccessibleRole(m_error, QAccessible::Notification);
    column->addWidget(m_error);

    column->addSpacing(12);
    // The spinner lies inside the bottom save button, hidden until setSaving swaps it in for the
    // text.
    m_saveButton = new QPushButton(columnWidget);
    m_saveButton->setObjectName(QStringLiteral("editSave"));
    auto *spinnerRow = new QHBoxLayout(m_saveButton);
    spinnerRow->setContentsMargins(0, 0, 0, 0);
    m_saveSpinner = new ProgressArc(18, 2, m_saveButton);
    spinnerRow->addWidget(m_saveSpinner, 0, Qt::AlignCenter);
    m_saveSpinner->hide();
    column->addWidget(m_saveButton);
    connect(m_saveButton, &QPushButton::clicked, this, [this] { save(); });
    column->addSpacing(24);
    column->addStretch(1);

    // The group suggestions float over the form in a panel: surface, outline, radius 10.
    m_suggestionBox = new RoundedBox(&CorvaneTokens::surface, &CorvaneTokens::border, 10, 0, this);
    m_suggestionBox->setObjectName(QStringLiteral("groupSuggestionPanel"));
    auto *boxLayout = new QVBoxLayout(m_suggestionBox);
    boxLayout->setContentsMargins(1, 6, 1, 6);
    m_suggestionList = new QListWidget(m_suggestionBox);
    m_suggestionList->setObjectName(QStringLiteral("groupSuggestions"));
    m_suggestionList->setFocusPolicy(Qt::NoFocus);
    m_suggestionList->setUniformItemSizes(true);
    m_suggestionList->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_suggestionList->setStyleSheet(QStringLiteral("QListWidget::item { padding-left: 12px; border-radius: 6px; }"));
    boxLayout->addWidget(m_suggestionList);
    m_suggestionBox->hide();
    // A clicked suggestion fills the field and closes the panel.
    connect(m_suggestionList, &QListWidget::itemClicked, this, [this](QListWidgetItem *item) {
        m_group->setText(item->text());
        m_suggestionBox->hide();
    });

    // When the theme's tokens change, the labels and texts are set again.
    if (ThemeController *theme = ThemeController::find(this))
        connect(theme, &ThemeController::tokensChanged, this, &ItemEditScreen::retranslate);
    // Sets the password row's first visibility from the loaded password.
    updatePasswordExtras();
}

QPushButton *ItemEditScreen::topSaveButton() const
{
    return m_bar ? m_bar->saveButton() : nullptr;
}

// Returns the first editor with that key, or null when the form has none, as for a field the type
// lacks or an empty import extra.
item_edit::FieldEditor *ItemEditScreen::editor(const QString &key) const
{
    for (item_edit::FieldEditor *e : m_editors)
        if (e->key() == key)
            return e;
    return nullptr;
}

QString ItemEditScreen::errorText() const
{
    if (!m_error)
        return QString();
    // A hidden error counts as no error.
    return m_error->isHidden() ? QString() : m_error->text();
}

QStringList ItemEditScreen::visibleSuggestions() const
{
    QStringList out;
    if (!m_suggestionBox || m_suggestionBox->isHidden())
        return out;
    for (int i = 0; i < m_suggestionList->count(); ++i)
        out << m_suggestionList->item(i)->text();
    return out;
}

void ItemEditScreen::updatePasswordExtras()
{
    // The row exists only when the type has a password field, and then the password editor exists
    // too.
    if (!m_passwordExtras)
        return;
    const QString text = editor(QStringLiteral("password"))->text();
    m_passwordExtras->setVisible(!text.isEmpty());
    m_gauge->setPassword(text);
    m_passwordBadge->setPassword(text);
}

void ItemEditScreen::updateSuggestions()
{
    // The panel shows only while the group field has the focus.
    if (!m_group->hasFocus()) {
        m_suggestionBox->hide();
        return;
    }
    // Case-insensitive substring match: "wo" keeps "Work" and "Network". Empty text matches every
    // group, so focusing an empty field lists them all.
    const QString typed = m_group->text().toLower();
    m_suggestionList->clear();
    for (const QString &s : m_suggestions)
        if (s.toLower().contains(typed))
            m_suggestionList->addItem(s); // list items show plain text
    for (int i = 0; i < m_suggestionList->count(); ++i)
        m_suggestionList->item(i)->setSizeHint(QSize(0, kSuggestionRowHeight));
    // With no match the panel is hidden, not shown empty.
    m_suggestionBox->setVisible(m_suggestionList->count() > 0);
    placeSuggestions();
}

void ItemEditScreen::placeSuggestions()
{
    if (!m_suggestionBox || m_suggestionBox->isHidden())
        return;
    // The panel's top-left corner is 4 pixels below the field, in this screen's coordinates.
    const QPoint below = m_group->mapTo(this, QPoint(0, m_group->height() + 4));
    const int w = std::min(kSuggestionMaxWidth, m_group->width());
    // With 3 matches the height is 3 × 36 + 12 = 120. With 10 matches it would be 372, so it is
    // held at 200 and the list scrolls. The 12 matches the panel's 6 + 6 margins.
    const int h = std::min(kSuggestionMaxHeight, m_suggestionList->count() * kSuggestionRowHeight + 12);
    m_suggestionBox->setGeometry(below.x(), below.y(), w, h);
    m_suggestionBox->raise();
}

bool ItemEditScreen::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_group) {
        // A key is consumed only when the suggestions used it; otherwise it reaches the field.
        if (event->type() == QEvent::KeyPress && chooseSuggestionByKey(static_cast<QKeyEvent *>(event)->key()))
            return true;
        if (event->type() == QEvent::FocusIn) {
            m_group->setPlaceholderText(AppLocalizations::of(this).fieldGroupHint());
            updateSuggestions();
        } else if (event->type() == QEvent::FocusOut) {
            m_group->setPlaceholderText(QString());
            m_suggestionBox->hide();
        } else if (event->type() == QEvent::Resize || event->type() == QEvent::Move) {
            placeSuggestions();
        }
    }
    return QWidget::eventFilter(watched, event);
}

bool ItemEditScreen::chooseSuggestionByKey(int key)
{
    // The suggestions never take the focus (typing goes on in the field); the arrows move
    // through them from the field and Enter takes the one they stand on.
    if (!m_suggestionBox || m_suggestionBox->isHidden() || m_suggestionList->count() == 0)
        return false;
    const int count = m_suggestionList->count();
    const int current = m_suggestionList->currentRow();
    switch (key) {
    case Qt::Key_Down:
    case Qt::Key_Up: {
        // With nothing highlighted, both Down and Up go to row 0. Otherwise Down stops at the last
        // row and Up at the first: with 3 rows and row 2 highlighted, Down stays at min(2, 3) = 2.
        const int next = key == Qt::Key_Down ? (current < 0 ? 0 : std::min(count - 1, current + 1)) : std::max(0, current - 1);
        m_suggestionList->setCurrentRow(next);
        m_suggestionList->scrollToItem(m_suggestionList->currentItem());
        return true;
    }
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Enter with no row highlighted goes on to the field.
        if (current < 0)
            return false;
        m_group->setText(m_suggestionList->item(current)->text());
        m_suggestionBox->hide();
        return true;
    case Qt::Key_Escape:
        m_suggestionBox->hide();
        return true;
    default:
        return false;
    }
}

void ItemEditScreen::resizeEvent(QResizeEvent *e)
{
    QWidget::resizeEvent(e);
    placeSuggestions();
}

void ItemEditScreen::setSaving(bool saving)
{
    // save() reads this flag to ignore a second press, and retranslate() reads it to leave the
    // spinner alone.
    m_saving = saving;
    // Off while the item is saved; the one pressed from the keyboard has the focus back when
    // the save fails (a saved item closes the page).
    m_barSaveFocus.setEnabled(m_bar->saveButton(), !saving);
    m_saveFocus.setEnabled(m_saveButton, !saving);
    // The text is emptied so only the spinner shows.
    m_saveButton->setText(saving ? QString() : AppLocalizations::of(this).save());
    m_saveSpinner->setVisible(saving);
}

void ItemEditScreen::setError(const QString &text, QWidget *field)
{
    // True when the same text is already showing, as after a repeated failed attempt.
    const bool again = m_error->isVisible() && m_error->text() == text;
    m_error->setText(text);
    m_error->setVisible(!text.isEmpty());
    // The accessible description moves from the last marked field to the new one; passing no field
    // just clears it.
    if (m_errorField)
        m_errorField->setAccessibleDescription(QString());
    m_errorField = field;
    if (field)
        field->setAccessibleDescription(text);
    // Shown anew, or renamed, assistive technology hears it by itself; the same error after
    // another attempt is said again.
    if (again && !text.isEmpty())
        announceAccessibly(m_error);
}

QCoro::Task<void> ItemEditScreen::save()
{
    // Each early return hands runSave a null pointer, so the caller still gets a task, one that
    // ends at once.
    if (m_saving || m_closed || !m_built)
        return runSave(QPointer<ItemEditScreen>());
    // A name of only spaces counts as empty; the error is tied to the name field and nothing is
    // saved.
    if (m_name->text().trimmed().isEmpty()) {
        setError(AppLocalizations::of(this).nameRequired(), m_name);
        return runSave(QPointer<ItemEditScreen>());
    }
    setSaving(true);
    setError(QString());
    return runSave(QPointer<ItemEditScreen>(this));
}

QCoro::Task<void> ItemEditScreen::runSave(QPointer<ItemEditScreen> self)
{
    if (!self)
        co_return;
    AppModel &model = AppScope::read(self);
    const AppLocalizations &t = AppLocalizations::of(self);
    // Only the type, name, favourite, fields and, for an edit, createdAt are set on the new
    // ItemData.
    ItemData item;
    item.type = self->m_type;
    item.name = self->m_name->text().trimmed();
    item.favorite = self->m_favorite->isChecked();
    try {
        for (item_edit::FieldEditor *editor : self->m_editors) {
            // Values are trimmed and empty ones left out, so clearing a field removes it from the
            // saved item.
            QString text = editor->text().trimmed();
            if (editor->key() == QLatin1String("totp") && !text.isEmpty())
                text = normalizeTotpSecret(text);
            if (!text.isEmpty())
                item.fields.set(editor->key(), text);
        }
    } catch (const TotpException &) {
        self->setSaving(false);
        item_edit::FieldEditor *totp = self->editor(QStringLiteral("totp"));
        self->setError(t.fieldTotp() + QStringLiteral(": ") + t.errorGeneric(), totp ? totp->input() : nullptr);
        co_return;
    }
    if (const QString group = self->m_group->text().trimmed(); !group.isEmpty())
        item.fields.set(QStringLiteral("group"), group);
    // What the form does not show (an import's "notes", "folder") goes back as it came.
    for (const auto &[key, value] : self->m_carried)
        if (!item.fields.contains(key))
            item.fields.set(key, value);
    // An edit keeps the stored createdAt, as long as the item is still in the model.
    if (self->m_itemId)
        if (const auto it = model.items().constFind(*self->m_itemId); it != model.items().constEnd())
            item.createdAt = it.value().createdAt;

    // The id is passed as is: empty for a new item or a duplicate.
    const std::optional<QString> id = self->m_itemId;
    QString savedId;
    try {
        QCoro::Task<QString> saving = model.saveItem(id, std::move(item));
        savedId = co_await std::move(saving);
    } catch (const std::exception &e) {
        logLine("item not saved: " + describeError(e));
        // The screen may have gone or closed during the await. If it is still open, it is enabled
        // again with the typed values intact.
        if (self && !self->m_closed) {
            self->setSaving(false);
            self->setError(AppLocalizations::of(self).errorGeneric());
        }
        co_return;
    }
    // On success the page closes and hands the saved id to its stack.
    if (self && !self->m_closed)
        self->close(savedId);
}

QCoro::Task<void> ItemEditScreen::runGenerator(QPointer<ItemEditScreen> self, QString key)
{
    if (!self)
        co_return;
    // Opens the generator in PIN mode for the "pin" key.
    QCoro::Task<std::optional<QString>> asking = showGeneratorSheet(self, key == QLatin1String("pin"));
    std::optional<QString> chosen = co_await std::move(asking);
    // A cancelled sheet, or a screen closed or gone meanwhile, leaves the field unchanged.
    if (!chosen || !self || self->m_closed)
        co_return;
    if (item_edit::FieldEditor *editor = self->editor(key))
        editor->setText(*chosen);
    // The local copy of the generated value is wiped once it is in the editor.
    eraseString(*chosen);
}

void ItemEditScreen::refresh()
{
    // A form left open over a locked vault goes, unsaved, and takes what was typed with it.
    if (m_built && !m_closed && AppScope::read(this).state() != VaultState::unlocked)
        close(std::nullopt);
}

void ItemEditScreen::close(std::optional<QString> savedId)
{
    // Runs once. Typed text is wiped before the page leaves its stack, and even when no stack is
    // found.
    if (m_closed)
        return;
    m_closed = true;
    erase();
    if (PageStack *stack = PageStack::of(this))
        if (stack->pageOf(this) == this)
            stack->remove(this, savedId ? QVariant(*savedId) : QVariant());
}

void ItemEditScreen::erase()
{
    m_initial.reset();
    for (item_edit::FieldEditor *e : m_editors)
        e->erase();
    eraseLine(m_name);
    eraseLine(m_group);
    if (m_gauge)
        m_gauge->setPassword(QString());
    if (m_passwordBadge)
        m_passwordBadge->setPassword(QString());
    // Carried import values are cleared with the rest.
    m_carried = FieldMap();
}

void ItemEditScreen::retranslate()
{
    // Before the build there are no widgets to label.
    if (!m_built)
        return;
    const AppLocalizations &t = AppLocalizations::of(this);
    m_bar->setTitle(categoryLabel(this, m_type));
    m_bar->saveButton()->setText(t.save());
    m_name->setLabel(t.fieldName());
    for (item_edit::FieldEditor *e : m_editors)
        e->setLabel(editorLabel(this, e->key()));
    m_group->setLabel(t.fieldGroup());
    // The hint is shown only while the group field has the focus, as in eventFilter.
    if (m_group->hasFocus())
        m_group->setPlaceholderText(t.fieldGroupHint());
    m_favorite->setText(t.fieldFavorite());
    if (!m_saving)
        m_saveButton->setText(t.save());
    // While saving the button shows only its spinner: it keeps its name.
    m_saveButton->setAccessibleName(t.save());
}

void ItemEditScreen::changeEvent(QEvent *e)
{
    // A new style re-polishes the labels, which drops their fonts: set them again.
    if (e->type() == QEvent::LanguageChange || (e->type() == QEvent::StyleChange && ThemeController::find(this)))
        retranslate();
    QWidget::changeEvent(e);
}

} // namespace corvane
