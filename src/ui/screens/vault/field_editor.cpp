#include "ui/screens/vault/field_editor.h"

#include "l10n/generated/app_localizations.h"
#include "ui/framework/secret_text.h"
#include "ui/framework/text_field.h"
#include "ui/theme/corvane_theme.h"
#include "ui/theme/icons.h"
#include "ui/widgets/breach_badge.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QToolButton>
#include <QVBoxLayout>

namespace corvane::item_edit {

namespace {

constexpr int kFieldIconSize = 19;
constexpr int kMultiLines = 6;

bool isPasswordLike(const QString &key)
{
    return key == QLatin1String("password") || key == QLatin1String("passphrase") || key == QLatin1String("pin");
}

} // namespace

// A multi-line text field with the label on the top edge of its outline, like the raised
// label of the one-line fields.
class FieldEditor::MultiLineField final : public QPlainTextEdit {
public:
    explicit MultiLineField(QWidget *parent) : QPlainTextEdit(parent)
    {
        setTabChangesFocus(true);
        setLineWrapMode(QPlainTextEdit::WidgetWidth);
        // Longer texts scroll with the wheel and the cursor; a bar would sit under the
        // field's buttons.
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // Room above the outline for the label, as the one-line fields have.
        setStyleSheet(QStringLiteral("QPlainTextEdit { margin-top: 8px; }"));
    }
    QString label;
    int lines = 1;
    int trailingWidth = 0;

    void setLines(int n)
    {
        lines = n;
        setFixedHeight(heightFor(n));
    }
    int heightFor(int n) const
    {
        const int line = QFontMetrics(font()).lineSpacing();
        // margin 8 + border 1 + padding 12 on each side, as the style sheet lays them out.
        return 8 + 2 * (1 + 12) + n * line + int(document()->documentMargin() * 2);
    }
    void setTrailingWidth(int w)
    {
        trailingWidth = w;
        setViewportMargins(0, 0, w, 0);
    }

protected:
    bool event(QEvent *e) override
    {
        const bool done = QPlainTextEdit::event(e);
        // The frame's own paint: the label goes on the outline, painted on this widget.
        if (e->type() == QEvent::Paint)
            paintRaisedLabel(this, label);
        return done;
    }
};

FieldEditor::FieldEditor(const FieldSpec &fieldSpec, const QString &label, const QString &text, QWidget *parent)
    : QWidget(parent), m_field(fieldSpec), m_key(QString::fromLatin1(fieldSpec.key)), m_hidden(fieldSpec.secret), m_trailing(new QWidget(this))
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    QWidget *input = nullptr;
    if (m_field.multiline) {
        m_multi = new MultiLineField(this);
        m_multi->label = label;
        m_multi->setAccessibleName(label);
        m_multi->setPlainText(text);
        connect(m_multi, &QPlainTextEdit::textChanged, this, &FieldEditor::textEdited);
        input = m_multi;
    } else {
        m_line = new TextField(label, this);
        m_line->setText(text);
        // The masking bullet, whatever the style would pick. A field reads the style's
        // bullet when its style changes, which a sheet set on a polished field causes.
        m_line->ensurePolished();
        m_line->setStyleSheet(QStringLiteral("lineedit-password-character: 8226;"));
        connect(m_line, &QLineEdit::textEdited, this, &FieldEditor::textEdited);
        input = m_line;
    }
    input->setObjectName(QStringLiteral("field_") + m_key);
    // Nothing that learns or predicts sees a secret; other fields keep the usual help.
    Qt::InputMethodHints hints = m_field.secret
        ? Qt::ImhSensitiveData | Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase
        : Qt::ImhNone;
    if (m_key == QLatin1String("port"))
        hints |= Qt::ImhDigitsOnly;
    if (m_field.multiline)
        hints |= Qt::ImhMultiLine;
    input->setInputMethodHints(hints);
    column->addWidget(input);
    input->installEventFilter(this);

    auto *trailing = new QHBoxLayout(m_trailing);
    trailing->setContentsMargins(0, 0, 0, 0);
    trailing->setSpacing(0);
    if (isPasswordLike(m_key)) {
        m_generate = new QToolButton(m_trailing);
        m_generate->setObjectName(QStringLiteral("generate_") + m_key);
        setButtonIcon(m_generate, QStringLiteral("autorenew"), &CorvaneTokens::textMuted, kFieldIconSize);
        connect(m_generate, &QToolButton::clicked, this, &FieldEditor::generateRequested);
        trailing->addWidget(m_generate);
    }
    if (m_field.secret) {
        m_eye = new QToolButton(m_trailing);
        m_eye->setObjectName(QStringLiteral("eye_") + m_key);
        // A toggle: checked while the text is shown. A click, Space or a reader's toggle
        // action all flip it.
        m_eye->setCheckable(true);
        connect(m_eye, &QToolButton::toggled, this, [this](bool shown) {
            if (shown == m_hidden)
                toggleHidden();
        });
        trailing->addWidget(m_eye);
    }
    m_trailing->setVisible(trailing->count() > 0);
    // The row is placed by hand over the field: it is placed again when what it holds asks
    // for another size (the breach badge showing up, or its text changing).
    m_trailing->installEventFilter(this);
    retranslate(label);
    applyFont();
    if (ThemeController *theme = ThemeController::find(this))
        connect(theme, &ThemeController::tokensChanged, this, [this] {
            if (m_generate)
                setButtonIcon(m_generate, QStringLiteral("autorenew"), &CorvaneTokens::textMuted, kFieldIconSize);
            applyHidden();
        });
    applyHidden();
}

FieldEditor::~FieldEditor()
{
    erase();
}

QWidget *FieldEditor::input() const
{
    return m_multi ? static_cast<QWidget *>(m_multi) : static_cast<QWidget *>(m_line);
}

QString FieldEditor::text() const
{
    return m_multi ? m_multi->toPlainText() : m_line->text();
}

void FieldEditor::setText(const QString &text)
{
    if (m_multi) {
        m_multi->setPlainText(text);
        QTextCursor c = m_multi->textCursor();
        c.movePosition(QTextCursor::End);
        m_multi->setTextCursor(c);
    } else {
        m_line->setText(text);
        m_line->deselect();
        m_line->setCursorPosition(int(text.size()));
    }
    Q_EMIT textEdited();
}

void FieldEditor::setLabel(const QString &label)
{
    if (m_multi) {
        m_multi->label = label;
        m_multi->setAccessibleName(label);
        m_multi->update();
    } else {
        m_line->setLabel(label);
    }
    retranslate(label);
}

void FieldEditor::retranslate(const QString &label)
{
    const AppLocalizations &t = AppLocalizations::of(this);
    // Icon buttons: the tooltip names them, the field's label says whose they are. The eye
    // is named by what it does when on; its tooltip says what a click does.
    if (m_generate) {
        m_generate->setToolTip(t.generatorTitle());
        m_generate->setAccessibleName(t.generatorTitle());
        m_generate->setAccessibleDescription(label);
    }
    if (m_eye) {
        m_eye->setToolTip(m_hidden ? t.reveal() : t.hide());
        m_eye->setAccessibleName(t.reveal());
        m_eye->setAccessibleDescription(label);
    }
}

void FieldEditor::setBadge(BreachBadge *badge)
{
    if (m_badge || !badge)
        return;
    m_badge = badge;
    badge->setParent(m_trailing);
    static_cast<QHBoxLayout *>(m_trailing->layout())->insertWidget(0, badge, 0, Qt::AlignVCenter);
    // The badge takes room only once it has something to say.
    connect(this, &FieldEditor::textEdited, badge, [this] { m_badge->setPassword(text()); });
    m_trailing->setVisible(true);
    placeTrailing();
}

void FieldEditor::toggleHidden()
{
    m_hidden = !m_hidden;
    applyHidden();
}

bool FieldEditor::masked() const
{
    return m_line && m_line->echoMode() == QLineEdit::Password;
}

int FieldEditor::visibleLines() const
{
    return m_multi ? m_multi->lines : 1;
}

void FieldEditor::erase()
{
    if (m_line) {
        eraseLine(m_line);
    } else if (m_multi) {
        // The document's buffer is Qt's; emptying it without undo steps is what can be done.
        m_multi->setUndoRedoEnabled(false);
        m_multi->setPlainText(QString());
        m_multi->setUndoRedoEnabled(true);
    }
    if (m_badge)
        m_badge->setPassword(QString());
}

void FieldEditor::applyHidden()
{
    if (m_line)
        m_line->setEchoMode(m_hidden && m_field.secret ? QLineEdit::Password : QLineEdit::Normal);
    if (m_multi)
        m_multi->setLines(m_hidden ? 1 : kMultiLines);
    if (m_eye) {
        setButtonIcon(m_eye, m_hidden ? QStringLiteral("visibility") : QStringLiteral("visibility_off"), &CorvaneTokens::textMuted,
                      kFieldIconSize);
        m_eye->setChecked(!m_hidden);
        m_eye->setToolTip(m_hidden ? AppLocalizations::of(this).reveal() : AppLocalizations::of(this).hide());
    }
    placeTrailing();
}

void FieldEditor::placeTrailing()
{
    QWidget *in = input();
    if (!m_trailing->isVisibleTo(this) && m_trailing->layout()->count() == 0)
        return;
    const QSize hint = m_trailing->sizeHint();
    const int w = hint.width();
    if (m_line)
        m_line->setTextMargins(0, 0, w + 4, 0);
    else
        m_multi->setTrailingWidth(w + 4);
    // Over the end of the field, level with its first line (the outline starts 8 down).
    const QRect g = in->geometry();
    const int rowTop = g.top() + 8;
    const int rowHeight = m_line ? g.height() - 8 : 48;
    m_trailing->setGeometry(g.right() - 6 - w + 1, rowTop + (rowHeight - hint.height()) / 2, w, hint.height());
    m_trailing->raise();
}

void FieldEditor::applyFont()
{
    if (!m_field.monospace)
        return;
    const QFont mono = secretStyle(CorvaneContext::tokens(this), 15).font();
    input()->setFont(mono);
    if (m_multi)
        m_multi->setLines(m_multi->lines); // the height follows the line spacing
}

void FieldEditor::changeEvent(QEvent *e)
{
    if (e->type() == QEvent::StyleChange && ThemeController::find(this))
        applyFont();
    QWidget::changeEvent(e);
}

bool FieldEditor::eventFilter(QObject *watched, QEvent *event)
{
    if ((watched == input() && (event->type() == QEvent::Resize || event->type() == QEvent::Move))
        || (watched == m_trailing && event->type() == QEvent::LayoutRequest))
        placeTrailing();
    return QWidget::eventFilter(watched, event);
}

} // namespace corvane::item_edit
