// The platform's chooser, print and save dialogs as the paper flows drive them: opened
// without a nested event loop, answered by the user, or closed under them with their window.
#include "platform/gui/platform_dialogs.h"

#include "support/async.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QFileDialog>
#include <QLineEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace corvane {
namespace {

using testing::spinUntil;

template <typename T>
struct Pending {
    std::optional<T> value;
    bool done = false;
};

template <typename T>
QCoro::Task<void> collect(QCoro::Task<T> task, Pending<T> *out)
{
    out->value = co_await std::move(task);
    out->done = true;
}

template <typename D>
D *openDialog()
{
    D *found = nullptr;
    spinUntil([&] {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *d = qobject_cast<D *>(w); d && d->isVisible())
                found = d;
        return found != nullptr;
    });
    return found;
}

TEST(PlatformDialogs, ChooserAnswersThePickedEntry)
{
    QWidget window;
    window.show();
    auto chooser = makePlatformChoiceDialog();
    Pending<std::optional<int>> result;
    auto driver = collect(chooser->choose(&window, QStringLiteral("Document ready"),
                                          {{QStringLiteral("Print"), QStringLiteral("print")}, {QStringLiteral("Save as PDF"), QStringLiteral("download")}}),
                          &result);
    QDialog *dialog = openDialog<QDialog>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Document ready"));
    const auto buttons = dialog->findChildren<QPushButton *>();
    ASSERT_EQ(buttons.size(), 2);
    buttons[1]->click();
    ASSERT_TRUE(spinUntil([&] { return result.done; }));
    EXPECT_EQ(*result.value, 1);
}

TEST(PlatformDialogs, EveryDialogEndsCancelledWhenItsWindowCloses)
{
    QPrinter printer;
    const std::function<QCoro::Task<bool>(QWidget *)> openers[] = {
        [](QWidget *w) -> QCoro::Task<bool> {
            auto d = makePlatformChoiceDialog();
            auto choosing = d->choose(w, QStringLiteral("t"), {{QStringLiteral("a"), QString()}});
            co_return (co_await std::move(choosing)).has_value();
        },
        [&printer](QWidget *w) -> QCoro::Task<bool> {
            auto d = makePlatformPrintDialog();
            auto settingUp = d->setUp(w, &printer);
            co_return co_await std::move(settingUp);
        },
        [](QWidget *w) -> QCoro::Task<bool> {
            auto d = makePlatformSaveFileDialog();
            auto choosing = d->choosePath(w, QStringLiteral("Save"), QStringLiteral("x.pdf"));
            co_return (co_await std::move(choosing)).has_value();
        },
    };
    for (const auto &open : openers) {
        auto *window = new QWidget;
        window->show();
        Pending<bool> result;
        auto driver = collect(open(window), &result);
        ASSERT_NE(openDialog<QDialog>(), nullptr);
        delete window;
        ASSERT_TRUE(spinUntil([&] { return result.done; }));
        EXPECT_FALSE(*result.value);
    }
}

TEST(PlatformDialogs, SaveDialogAnswersTheChosenPathWithTheSuggestedName)
{
    QWidget window;
    window.show();
    auto dialog = makePlatformSaveFileDialog();
    Pending<std::optional<QString>> result;
    auto driver = collect(dialog->choosePath(&window, QStringLiteral("Save as PDF"), QStringLiteral("corvane-recovery-kit.pdf")), &result);
    QFileDialog *shown = openDialog<QFileDialog>();
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->windowTitle(), QStringLiteral("Save as PDF"));
    QTemporaryDir dir;
    shown->setDirectory(dir.path());
    shown->selectFile(QStringLiteral("corvane-recovery-kit.pdf"));
    static_cast<QDialog *>(shown)->accept(); // QFileDialog::accept() checks the name as the Save button does
    ASSERT_TRUE(spinUntil([&] { return result.done; }));
    ASSERT_TRUE(result.value->has_value());
    EXPECT_EQ(**result.value, dir.filePath(QStringLiteral("corvane-recovery-kit.pdf")));
}


// A home without a documents folder: both file dialogs start in the home folder, and the save
// dialog's suggested name lands there, not in the folder the program was started from.
TEST(PlatformDialogs, FileDialogsStartAtHomeWhenThereIsNoDocumentsFolder)
{
    QTemporaryDir home;
    const QByteArray oldHome = qgetenv("HOME");
    const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
    qputenv("HOME", home.path().toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/.config")).toLocal8Bit());
    const QString cwd = QDir::currentPath();
    QTemporaryDir started;
    QDir::setCurrent(started.path());

    QWidget window;
    window.show();
    for (bool save : {true, false}) {
        SCOPED_TRACE(save ? "save" : "open");
        auto saving = makePlatformSaveFileDialog();
        auto opening = makePlatformOpenFileDialog();
        Pending<std::optional<QString>> result;
        auto driver = save ? collect(saving->choosePath(&window, QStringLiteral("Save"), QStringLiteral("export.cvx")), &result)
                           : collect(opening->choosePath(&window, QStringLiteral("Open")), &result);
        QFileDialog *shown = openDialog<QFileDialog>();
        ASSERT_NE(shown, nullptr);
        EXPECT_EQ(QDir(shown->directory()).canonicalPath().toStdString(), QDir(home.path()).canonicalPath().toStdString());
        if (save) {
            ASSERT_FALSE(shown->selectedFiles().isEmpty());
            EXPECT_EQ(QFileInfo(shown->selectedFiles().constFirst()).absolutePath().toStdString(), QDir(home.path()).absolutePath().toStdString());
        }
        shown->reject();
        ASSERT_TRUE(spinUntil([&] { return result.done; }));
    }

    QDir::setCurrent(cwd);
    qputenv("HOME", oldHome);
    qputenv("XDG_CONFIG_HOME", oldConfig);
}

} // namespace
} // namespace corvane
