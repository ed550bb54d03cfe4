#include "platform/gui/platform_dialogs.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QIcon>
#include <QLabel>
#include <QPointer>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QStandardPaths>
#include <QStyle>
#include <QVBoxLayout>
#include <coroutine>
#include <utility>

namespace corvane {

namespace {

// The result of one open dialog: its finished() code, or Rejected when it was destroyed
// first (its window closed under it). The waiter resumes from the event loop, never from
// inside the dialog's own signal or destructor.
struct DialogOutcome {
    std::optional<int> code;
    std::coroutine_handle<> waiter;
};

struct DialogAwaiter {
    std::shared_ptr<DialogOutcome> state;
    bool await_ready() const noexcept { return state->code.has_value(); }
    void await_suspend(std::coroutine_handle<> h) noexcept { state->waiter = h; }
    int await_resume() const { return *state->code; }
};

DialogAwaiter watchDialog(QDialog *dialog)
{
    auto state = std::make_shared<DialogOutcome>();
    auto finish = [state](int code) {
        if (state->code)
            return;
        state->code = code;
        if (auto h = std::exchange(state->waiter, {}))
            QMetaObject::invokeMethod(QCoreApplication::instance(), [h] { h.resume(); }, Qt::QueuedConnection);
    };
    QObject::connect(dialog, &QDialog::finished, dialog, finish);
    QObject::connect(dialog, &QObject::destroyed, [finish] { finish(QDialog::Rejected); });
    return DialogAwaiter{state};
}

QWidget *windowOf(QWidget *parent)
{
    return parent ? parent->window() : nullptr;
}

QIcon themeIcon(const QString &name)
{
    QStyle *style = QApplication::style();
    if (name == QLatin1String("print"))
        return QIcon::fromTheme(QStringLiteral("document-print"), style->standardIcon(QStyle::SP_FileIcon));
    if (name == QLatin1String("download"))
        return QIcon::fromTheme(QStringLiteral("document-save"), style->standardIcon(QStyle::SP_DialogSaveButton));
    return QIcon::fromTheme(name);
}

// The user's documents folder, else the home folder: a folder that does not exist leaves the
// dialog where the program was started (a save would then land in whatever folder that is).
void startInDocuments(QFileDialog *dialog)
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        folder = QDir::homePath();
    dialog->setDirectory(folder);
}

// Opens a file dialog set up by the caller and completes with the one file chosen, or none.
QCoro::Task<std::optional<QString>> chosenFile(QPointer<QFileDialog> dialog)
{
    DialogAwaiter outcome = watchDialog(dialog);
    dialog->open();
    const int code = co_await outcome;
    std::optional<QString> path;
    if (dialog) {
        if (code == QDialog::Accepted && !dialog->selectedFiles().isEmpty())
            path = dialog->selectedFiles().constFirst();
        dialog->deleteLater();
    }
    co_return path;
}

class QtChoiceDialog final : public ChoiceDialog {
public:
    QCoro::Task<std::optional<int>> choose(QWidget *parent, QString title, QList<DialogChoice> choices) override
    {
        QPointer<QDialog> dialog = new QDialog(windowOf(parent));
        dialog->setWindowTitle(title);
        dialog->setWindowModality(Qt::WindowModal);
        auto *layout = new QVBoxLayout(dialog);
        auto *heading = new QLabel(title, dialog);
        heading->setTextFormat(Qt::PlainText);
        heading->setWordWrap(true);
        layout->addWidget(heading);
        for (qsizetype i = 0; i < choices.size(); ++i) {
            auto *button = new QPushButton(themeIcon(choices[i].icon), choices[i].label, dialog);
            // Codes 1..n name the entries; 0 (Rejected) is a dismissal.
            QObject::connect(button, &QPushButton::clicked, dialog, [d = dialog.data(), i] { d->done(int(i) + 1); });
            layout->addWidget(button);
        }
        DialogAwaiter outcome = watchDialog(dialog);
        dialog->open();
        const int code = co_await outcome;
        if (dialog)
            dialog->deleteLater();
        if (code < 1 || code > choices.size())
            co_return std::nullopt;
        co_return code - 1;
    }
};

class QtPrintDialog final : public PrintDialog {
public:
    QCoro::Task<bool> setUp(QWidget *parent, QPrinter *printer) override
    {
        QPointer<QPrintDialog> dialog = new QPrintDialog(printer, windowOf(parent));
        dialog->setWindowModality(Qt::WindowModal);
        DialogAwaiter outcome = watchDialog(dialog);
        dialog->open();
        const int code = co_await outcome;
        if (dialog)
            dialog->deleteLater();
        co_return code == QDialog::Accepted;
    }
};

class QtSaveFileDialog final : public SaveFileDialog {
public:
    QCoro::Task<std::optional<QString>> choosePath(QWidget *parent, QString title, QString suggestedName) override
    {
        QPointer<QFileDialog> dialog = new QFileDialog(windowOf(parent), title);
        dialog->setWindowModality(Qt::WindowModal);
        dialog->setAcceptMode(QFileDialog::AcceptSave);
        dialog->setFileMode(QFileDialog::AnyFile);
        const QString suffix = QFileInfo(suggestedName).suffix();
        if (!suffix.isEmpty()) {
            dialog->setDefaultSuffix(suffix);
            dialog->setNameFilter(QStringLiteral("%1 (*.%2)").arg(suffix.toUpper(), suffix));
        }
        startInDocuments(dialog);
        dialog->selectFile(suggestedName);
        auto choosing = chosenFile(dialog);
        std::optional<QString> path = co_await std::move(choosing);
        co_return path;
    }
};

class QtOpenFileDialog final : public OpenFileDialog {
public:
    QCoro::Task<std::optional<QString>> choosePath(QWidget *parent, QString title) override
    {
        QPointer<QFileDialog> dialog = new QFileDialog(windowOf(parent), title);
        dialog->setWindowModality(Qt::WindowModal);
        dialog->setAcceptMode(QFileDialog::AcceptOpen);
        dialog->setFileMode(QFileDialog::ExistingFile);
        startInDocuments(dialog);
        auto choosing = chosenFile(dialog);
        std::optional<QString> path = co_await std::move(choosing);
        co_return path;
    }
};

} // namespace

std::unique_ptr<ChoiceDialog> makePlatformChoiceDialog()
{
    return std::make_unique<QtChoiceDialog>();
}

std::unique_ptr<PrintDialog> makePlatformPrintDialog()
{
    return std::make_unique<QtPrintDialog>();
}

std::unique_ptr<SaveFileDialog> makePlatformSaveFileDialog()
{
    return std::make_unique<QtSaveFileDialog>();
}

std::unique_ptr<OpenFileDialog> makePlatformOpenFileDialog()
{
    return std::make_unique<QtOpenFileDialog>();
}

} // namespace corvane
