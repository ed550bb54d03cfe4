// Offering a finished document: the chooser, then the print or the save path.
#include "core/export/pdf_tools.h"
#include "ui/screens/paper_export.h"

#include "support/async.h"
#include "support/fake_dialogs.h"
#include "support/fake_platform.h"

#include <QWidget>

namespace corvane {
namespace {

using testing::english;
using testing::FakeChoiceDialog;
using testing::FakePrintDialog;
using testing::FakeSaveFileDialog;
using testing::kKit;
using testing::LogCapture;
using testing::PdfFile;
using testing::runTask;

// Drives offerPdf with fake chooser, print and save dialogs, and checks what each path returns and
// leaves behind. SetUp selects English texts and shows the view. Once for the whole test program,
// it also builds the recovery kit PDF into the static kitPdf. offer() then hands a clone of it to
// offerPdf under the fixed name corvane-recovery-kit.pdf. The chooser's answer picks the path:
// nothing means dismissed, 0 prints and 1 saves, and dir gives each test a fresh temporary folder
// for output.
class OfferPdf : public ::testing::Test {
protected:
    void SetUp() override
    {
        english();
        view.show();
        if (!kitPdf)
            kitPdf = std::make_unique<SecretBytes>(runTask(buildRecoveryKitPdf(std::nullopt, kKit, paperTexts(english()))));
    }

    PdfOfferResult offer()
    {
        return runTask(offerPdf(&view, kitPdf->clone(), QStringLiteral("corvane-recovery-kit.pdf"), {choice, print, save}));
    }

    static inline std::unique_ptr<SecretBytes> kitPdf;
    QWidget view;
    FakeChoiceDialog choice;
    FakePrintDialog print;
    FakeSaveFileDialog save;
    QTemporaryDir dir;
};

TEST_F(OfferPdf, ChooserOffersPrintAndSaveUnderTheReadyTitle)
{
    // A dismissed chooser opens neither dialog; its two choices are print then save, which is why
    // answers 0 and 1 below mean those.
    choice.answer = std::nullopt;
    EXPECT_EQ(offer(), PdfOfferResult::dismissed);
    EXPECT_EQ(choice.title, english().paperReady());
    ASSERT_EQ(choice.choices.size(), 2);
    EXPECT_EQ(choice.choices[0].label, english().paperPrint());
    EXPECT_EQ(choice.choices[1].label, english().paperSave());
    EXPECT_EQ(print.calls + save.calls, 0);
}

TEST_F(OfferPdf, NothingHappensWhenTheViewWentAwayDuringTheChoice)
{
    choice.answer = 1;
    // Hiding the view while the chooser is open turns a save choice into dismissed, and the save
    // dialog never opens.
    choice.whileOpen = [this] { view.hide(); };
    EXPECT_EQ(offer(), PdfOfferResult::dismissed);
    EXPECT_EQ(save.calls, 0);
}

TEST_F(OfferPdf, PrintSendsEveryPageAsAnA4JobNamedAfterTheFile)
{
    choice.answer = 0;
    print.outputFile = dir.filePath(QStringLiteral("printed.pdf"));
    EXPECT_EQ(offer(), PdfOfferResult::printed);
    EXPECT_EQ(print.jobName, QStringLiteral("corvane-recovery-kit.pdf"));
    EXPECT_EQ(print.pageSize, QPageSize::A4);
    // What reached the printer still scans to the recovery link.
    const PdfFile printed(print.outputFile);
    EXPECT_EQ(printed.pages(), 1);
    // The printed output is read back as one page whose QR code holds the recovery link for kKit.
    EXPECT_EQ(printed.qr(1), recoveryLink(std::nullopt, kKit));
}

TEST_F(OfferPdf, CancelledPrintDialogPrintsNothing)
{
    choice.answer = 0;
    // A refused print dialog counts as dismissed, and no file is written.
    print.accept = false;
    print.outputFile = dir.filePath(QStringLiteral("printed.pdf"));
    EXPECT_EQ(offer(), PdfOfferResult::dismissed);
    EXPECT_FALSE(QFile::exists(print.outputFile));
}

TEST_F(OfferPdf, SaveWritesTheBytesForTheOwnerOnly)
{
    choice.answer = 1;
    const QString path = dir.filePath(QStringLiteral("kit.pdf"));
    save.answer = path;
    EXPECT_EQ(offer(), PdfOfferResult::saved);
    EXPECT_EQ(save.title, english().paperSave());
    EXPECT_EQ(save.suggestedName, QStringLiteral("corvane-recovery-kit.pdf"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray written = f.readAll();
    EXPECT_EQ(written, QByteArray(reinterpret_cast<const char *>(kitPdf->data()), qsizetype(kitPdf->size())));
    // No group or other read or write permission bit may be set on the saved file.
    EXPECT_EQ(f.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteGroup | QFileDevice::WriteOther), 0);
}

TEST_F(OfferPdf, SaveCancelledOrFailedIsReportedAndLeavesNoFile)
{
    choice.answer = 1;
    save.answer = std::nullopt;
    EXPECT_EQ(offer(), PdfOfferResult::dismissed);

    // A folder that does not exist stands for any write failure (full disk, no permission).
    LogCapture log;
    const QString path = dir.filePath(QStringLiteral("missing/kit.pdf"));
    save.answer = path;
    // The missing folder makes the write fail: failed is returned, no file is left, and the log
    // names the failure.
    EXPECT_EQ(offer(), PdfOfferResult::failed);
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_TRUE(log.containsText("saving failed"));
    EXPECT_FALSE(log.containsText("ABCD"));
}

TEST_F(OfferPdf, SuggestedNameNeverLeavesTheChosenFolder)
{
    choice.answer = 1;
    save.answer = std::nullopt;
    runTask(offerPdf(&view, kitPdf->clone(), QStringLiteral("../../etc/kit.pdf"), {choice, print, save}));
    // Only the last path component of the given name is suggested, so ../../etc/kit.pdf becomes
    // kit.pdf.
    EXPECT_EQ(save.suggestedName, QStringLiteral("kit.pdf"));
}

} // namespace
} // namespace corvane
