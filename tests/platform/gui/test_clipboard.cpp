// The system clipboard layer on the offscreen platform's in-process clipboard.
#include "platform/gui/system_clipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <gtest/gtest.h>

using namespace corvane;

namespace {

TEST(SystemClipboard, MarksASecretForClipboardManagersAndEmptiesWithAnEmptyText)
{
    auto clipboard = makeSystemClipboard();
    clipboard->setSecretText(QStringLiteral("s3cret"));
    const QMimeData *held = QGuiApplication::clipboard()->mimeData();
    ASSERT_TRUE(held);
    EXPECT_EQ(held->text(), QStringLiteral("s3cret"));
#ifdef Q_OS_WIN
    EXPECT_TRUE(held->hasFormat(
        QStringLiteral("application/x-qt-windows-mime;value=\"ExcludeClipboardContentFromMonitorProcessing\"")));
#else
    EXPECT_EQ(held->data(QLatin1String(kKdePasswordHintFormat)), QByteArrayLiteral("secret"));
#endif

    clipboard->clear();
    held = QGuiApplication::clipboard()->mimeData();
    ASSERT_TRUE(held);
    EXPECT_TRUE(held->hasText());
    EXPECT_EQ(held->text(), QString());
    EXPECT_FALSE(held->hasFormat(QLatin1String(kKdePasswordHintFormat)));
}

} // namespace
