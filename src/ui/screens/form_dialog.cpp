/*
 * Builds a dialog from a FormDialogContent: a title, an optional body, one masked field per entry
 * and a wrapping row of buttons. press records the first button pressed, takes every field's text
 * into the answer it shares with ask, and closes the dialog through the overlay host. ask presents
 * the dialog and awaits its closing. It then empties any fields still held and yields the answer
 * only when the dialog closed with a value after a button press.
 */
#include "ui/screens/form_dialog.h"
#include "ui/framework/accessible_parts.h"

#include "ui/framework/flow_layout.h"
#include "ui/framework/overlay_host.h"
#include "ui/framework/secret_text.h"
#include "ui/framework/text_field.h"
#include "ui/screens/onboarding_parts.h"
#include "ui/theme/corvane_theme.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace corvane {

namespace {
constexpr int kPreferredWidth = 420;

// Filled buttons map to an empty string, and the constructor then sets no "variant" property on
// them.
const char *variantOf(FormDialogContent::Look look)
{
    switch (look) {
    case FormDialogContent::Look::text: return "text";
    case FormDialogContent::Look::outlined: return "outlined";
    case FormDialogContent::Look::filled: return "";
    }
    return "";
}
} // namespace

FormDialogAnswer::~FormDialogAnswer()
{
    // Each typed text is overwritten when the answer is destroyed.
    for (QString &text : texts)
        eraseString(text);
}

FormDialog::FormDialog(const FormDialogContent &content, QWidget *parent) : QWidget(parent)
{
    setObjectName(content.objectName);
    const CorvaneTheme &th = CorvaneContext::theme(this);
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(24, 24, 24, 20);
    col->setSpacing(0);

    m_title = toneLabel(th.components.dialogTitle, Tone::text, this, Qt::AlignLeft | Qt::AlignVCenter);
    setAccessibleRole(m_title, QAccessible::Heading);
    m_title->setText(content.title);
    col->addWidget(m_title);
    col->addSpacing(16);
    // Without a body, its label and the spacing after it are both left out.
    if (!content.body.isEmpty()) {
        QLabel *body = toneLabel(th.components.dialogBody, Tone::text, this, Qt::AlignLeft | Qt::AlignVCenter);
        body->setObjectName(QStringLiteral("formDialogBody"));
        body->setText(content.body);
        col->addWidget(body);
        col->addSpacing(16);
    }

    for (std::size_t i = 0; i < content.fields.size(); ++i) {
        TextField *field = secretField(16, this);
        field->setObjectName(content.fields[i].objectName);
        field->setLabel(content.fields[i].label);
        field->setAccessibleName(content.fields[i].label);
        col->addWidget(field);
        col->addSpacing(12);
        m_fields.push_back(field);
    }
    for (std::size_t i = 0; i < m_fields.size(); ++i) {
        const bool last = i + 1 == m_fields.size();
        // Example with two fields and enterPresses 0: Enter in the first moves focus to the
        // second, and Enter in the second presses button 0. A negative enterPresses makes Enter in
        // the last field do nothing.
        connect(m_fields[i], &QLineEdit::returnPressed, this, [this, i, last, enter = content.enterPresses] {
            if (!last)
                m_fields[i + 1]->setFocus(Qt::TabFocusReason);
            else if (enter >= 0)
                press(enter);
        });
    }
    col->addSpacing(12);

    // Long labels (German, three buttons) wrap onto a second line instead of widening the
    // dialog past a narrow window.
    auto *actions = new FlowLayout(8, 8, Qt::AlignRight);
    for (std::size_t i = 0; i < content.buttons.size(); ++i) {
        auto *button = new QPushButton(content.buttons[i].text, this);
        button->setObjectName(content.buttons[i].objectName);
        if (const char *variant = variantOf(content.buttons[i].look); *variant)
            button->setProperty("variant", variant);
        // No button takes Enter as an automatic default; Enter is handled only by the field
        // connections above.
        button->setAutoDefault(false);
        connect(button, &QPushButton::clicked, this, [this, i] { press(int(i)); });
        actions->addWidget(button);
        m_buttons.push_back(button);
    }
    col->addLayout(actions);

    // Focus starts in the first field. A dialog with no fields focuses its last button.
    if (!m_fields.empty())
        setFocusProxy(m_fields.front());
    else if (!m_buttons.empty())
        setFocusProxy(m_buttons.back());
}

FormDialog::~FormDialog()
{
    clearFields();
}

void FormDialog::clearFields()
{
    for (TextField *field : m_fields)
        eraseLine(field);
}

QSize FormDialog::sizeHint() const
{
    // Width is fixed at kPreferredWidth; only the height follows the layout.
    return {kPreferredWidth, QWidget::sizeHint().height()};
}

void FormDialog::press(int index)
{
    // Only the first press counts; later presses, from clicks or Enter, return here.
    if (m_answer->button >= 0)
        return;
    m_answer->button = index;
    // takeText removes each text from its field and stores it in field order.
    for (TextField *field : m_fields)
        m_answer->texts.push_back(takeText(field));
    if (OverlayHost *host = OverlayHost::of(this))
        host->close(this, index);
}

QCoro::Task<std::optional<FormDialogAnswer>> FormDialog::ask(QWidget *from, FormDialogContent content)
{
    OverlayHost *host = from ? OverlayHost::of(from) : nullptr;
    if (!host)
        co_return std::nullopt;
    auto *dialog = new FormDialog(content);
    // Copied before presenting so the answer outlives the widget if it is deleted before the
    // coroutine resumes.
    const std::shared_ptr<FormDialogAnswer> answer = dialog->m_answer;
    const QPointer<FormDialog> guard(dialog);
    QCoro::Task<QVariant> shown = host->present(dialog);
    const QVariant closed = co_await std::move(shown);
    // A dismissed dialog lingers until its deletion comes round: nothing typed stays in it.
    if (guard)
        guard->clearFields();
    // An invalid result means the dialog was dismissed; a negative button means no press was
    // recorded.
    if (!closed.isValid() || answer->button < 0)
        co_return std::nullopt;
    // The texts are moved into the returned answer.
    std::optional<FormDialogAnswer> out(std::move(*answer));
    co_return out;
}

} // namespace corvane
