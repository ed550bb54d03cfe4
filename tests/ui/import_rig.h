#pragma once
// An unlocked model in a window's screen host with a stand-in for the settings screen as the
// root page, the fake open-file dialog, fake readers of the two encrypted exports, and files
// written into a temporary folder, for the import flow and review tests.

#include "test_vault_screen_rig.h"

#include "core/import/print_qt.h"
#include "support/fake_dialogs.h"
#include "ui/framework/text_field.h"
#include "ui/screens/import_review_model.h"
#include "ui/screens/import_review_view.h"
#include "ui/screens/import_screen.h"

#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <functional>
#include <memory>

namespace corvane::testing {

// Recognises bytes that begin with its marker and answers what the test sets.
class FakeExportReader final : public EncryptedImportReader {
public:
    QByteArray marker;
    std::function<ImportResult(const QString &passphrase)> answer = [](const QString &) { return ImportResult{}; };
    QStringList passphrases;

    bool recognises(const SecretBytes &bytes) const override
    {
        return !marker.isEmpty() && bytes.view().starts_with(std::string_view(marker.constData(), std::size_t(marker.size())));
    }
    QCoro::Task<ImportResult> read(SecretBytes, QString passphrase) override
    {
        passphrases << passphrase;
        ImportResult result = answer(passphrase);
        co_return result;
    }
};

inline ImportCandidate candidate(const QString &id, ItemType type, const QString &name,
                                 std::vector<std::pair<const char *, const char *>> fields = {})
{
    ImportCandidate c;
    c.id = id;
    c.type = type;
    c.item.type = type;
    c.item.name = name;
    for (const auto &[k, v] : fields)
        c.item.fields.set(QString::fromUtf8(k), QString::fromUtf8(v));
    return c;
}

class ImportRig : public UnlockedUi {
public:
    FakeOpenFileDialog open;
    FakeExportReader own;
    FakeExportReader sibling;
    QTemporaryDir files;
    QWidget *view;         // the settings screen's stand-in
    QPushButton *opener;   // the control that starts the import

    ImportRig() : view(new QWidget), opener(new QPushButton(QStringLiteral("Import"), view))
    {
        host.pages().setRoot(view);
        // Messages are shown only in a shown window.
        host.resize(900, 700);
        host.show();
        own.marker = "OWN-EXPORT";
        sibling.marker = "SIBLING-EXPORT";
    }

    ImportServices services() { return ImportServices{open, own, sibling}; }

    QString write(const QString &name, const QByteArray &bytes)
    {
        const QString path = files.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }

    static QByteArray fixture(const char *name)
    {
        QFile f(QStringLiteral(CORVANE_TEST_DATA "/import/") + QString::fromUtf8(name));
        EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name;
        return f.readAll();
    }

    // Starts the flow on `path` (none: the dialog is cancelled). `finished` turns true when
    // the flow completes.
    void start(std::optional<QString> path)
    {
        open.answer = std::move(path);
        finished = std::make_shared<bool>(false);
        flow = std::make_unique<QCoro::Task<void>>(track(startImport(view, services()), finished));
    }

    ImportScreen *screen() const { return qobject_cast<ImportScreen *>(const_cast<ImportRig *>(this)->host.pages().top()); }
    PassphraseDialog *passphraseDialog() { return qobject_cast<PassphraseDialog *>(host.overlays().topContent()); }
    QString message() { return host.messages().text(); }

    // Lets the flow run until it shows something, asks something or ends.
    void settleFlow()
    {
        spinUntil([this] { return *finished || screen() || passphraseDialog() || !message().isEmpty(); });
        settle();
    }

    // Pushes a review screen of `result` directly.
    ImportScreen *review(ImportResult result, const QString &fileName = QStringLiteral("export.csv"))
    {
        auto *s = new ImportScreen(std::move(result), fileName);
        pushed = std::make_unique<QCoro::Task<QVariant>>(host.pages().push(s));
        settle();
        return s;
    }

    std::shared_ptr<bool> finished = std::make_shared<bool>(false);
    std::unique_ptr<QCoro::Task<void>> flow;
    std::unique_ptr<QCoro::Task<QVariant>> pushed;

private:
    static QCoro::Task<void> track(QCoro::Task<void> task, std::shared_ptr<bool> done)
    {
        co_await std::move(task);
        *done = true;
    }
};

} // namespace corvane::testing
