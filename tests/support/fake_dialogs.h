#pragma once
// Fakes of the chooser, print, open-file and save-file dialogs: each answers what the test set and
// records what it was asked. The print fake sends the job to a PDF file, so a test can look
// at what would have reached the printer.

#include "platform/dialogs.h"

#include <QPageSize>
#include <QPrinter>
#include <functional>

namespace corvane::testing {

class FakeChoiceDialog final : public ChoiceDialog {
public:
    std::optional<int> answer;
    std::function<void()> whileOpen; // runs while the dialog is "open" (close a view, ...)
    int calls = 0;
    QString title;
    QList<DialogChoice> choices;

    QCoro::Task<std::optional<int>> choose(QWidget *, QString t, QList<DialogChoice> c) override
    {
        ++calls;
        title = t;
        choices = c;
        if (whileOpen)
            whileOpen();
        co_return answer;
    }
};

class FakePrintDialog final : public PrintDialog {
public:
    bool accept = true;
    QString outputFile; // where the "printer" writes; empty keeps the printer as it is
    int calls = 0;
    QString jobName;
    QPageSize::PageSizeId pageSize = QPageSize::Custom;

    QCoro::Task<bool> setUp(QWidget *, QPrinter *printer) override
    {
        ++calls;
        jobName = printer->docName();
        pageSize = printer->pageLayout().pageSize().id();
        if (!outputFile.isEmpty()) {
            printer->setOutputFormat(QPrinter::PdfFormat);
            printer->setOutputFileName(outputFile);
        }
        co_return accept;
    }
};

class FakeSaveFileDialog final : public SaveFileDialog {
public:
    std::optional<QString> answer;
    int calls = 0;
    QString title;
    QString suggestedName;

    QCoro::Task<std::optional<QString>> choosePath(QWidget *, QString t, QString name) override
    {
        ++calls;
        title = t;
        suggestedName = name;
        co_return answer;
    }
};

class FakeOpenFileDialog final : public OpenFileDialog {
public:
    std::optional<QString> answer;
    std::function<void()> whileOpen; // runs while the dialog is "open" (close a view, ...)
    int calls = 0;
    QString title;

    QCoro::Task<std::optional<QString>> choosePath(QWidget *, QString t) override
    {
        ++calls;
        title = t;
        if (whileOpen)
            whileOpen();
        co_return answer;
    }
};

} // namespace corvane::testing
