// The secret row (mask, reveal and its timer, copy and its confirmation) and the code ring
// (live code, countdown colour, the dash and its recovery).
#include "accessibility_walk.h"
#include "item_screens_rig.h"

#include "core/passwords/totp.h"
#include "ui/widgets/secret_row.h"
#include "ui/widgets/totp_ring.h"

#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace corvane {
namespace {

using namespace std::chrono_literals;
using testing::ScreenRig;

// Twelve bullet characters: the mask has this length whatever the value's length.
const QString kBullets = QString(12, QChar(0x2022));

class SecretRowTest : public ::testing::Test {
protected:
    // Each row is added to the shown holder and shown itself, so visibility-driven behaviour such
    // as the reveal timer and hiding on leave actually runs.
    SecretRow *row(const QString &value, bool secret = true, bool monospace = true, bool multiline = false)
    {
        auto *r = new SecretRow(QStringLiteral("Password"), value, secret, monospace, multiline, holder);
        holder->layout()->addWidget(r);
        holder->show();
        r->show();
        return r;
    }
    // The holder becomes the root page of the rig's host before any test adds rows to it.
    void SetUp() override
    {
        holder = new QWidget;
        new QVBoxLayout(holder);
        rig.host->pages().setRoot(holder);
        rig.settle();
    }

    ScreenRig rig;
    QWidget *holder = nullptr;
};

TEST_F(SecretRowTest, MasksEverySecretWithTwelveBulletsAndShowsOtherValues)
{
    // Values of one, seven and forty characters all give the same twelve bullets, so the mask does
    // not leak the length.
    for (const QString &value : {QStringLiteral("x"), QStringLiteral("hunter2"), QString(40, QLatin1Char('k'))}) {
        SCOPED_TRACE(value.toStdString());
        SecretRow *secret = row(value, true, false);
        EXPECT_EQ(secret->displayText(), kBullets);
        EXPECT_FALSE(secret->secretStyled()); // the mask of a secret that is not monospace: body font
        EXPECT_EQ(secret->revealButton()->toolTip(), QStringLiteral("Reveal"));
        // A reader hears a protected text showing the mask, never the value.
        const auto nodes = testing::accessibleTree(secret);
        QAccessibleInterface *text = testing::findAccessible(nodes, QStringLiteral("Password"), QAccessible::EditableText);
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(testing::accessibleValue(text), kBullets);
        EXPECT_TRUE(text->state().passwordEdit);
        // No text anywhere in the accessibility tree contains the value, not just the text node
        // checked above.
        EXPECT_FALSE(testing::treeText(nodes).contains(value));
    }
    SecretRow *plain = row(QStringLiteral("db.example.org"), false, true);
    EXPECT_EQ(plain->displayText(), QStringLiteral("db.example.org"));
    EXPECT_TRUE(plain->revealButton()->isHidden());
    EXPECT_TRUE(plain->secretStyled()); // a monospace value keeps the secret style
    QAccessibleInterface *plainText = testing::findAccessible(testing::accessibleTree(plain), QStringLiteral("Password"), QAccessible::EditableText);
    ASSERT_NE(plainText, nullptr);
    EXPECT_EQ(testing::accessibleValue(plainText), QStringLiteral("db.example.org"));
    EXPECT_FALSE(plainText->state().passwordEdit);
    // A row with an empty value has nothing to copy, so its copy button is disabled.
    EXPECT_FALSE(row(QString(), false)->copyButton()->isEnabled());
}

TEST_F(SecretRowTest, RevealLastsTheRevealTimeAndRestartsAfterHidingByHand)
{
    // With a reveal time of 10 s, the value is still shown at 9 s and masked at exactly 10 s.
    rig.model->setRevealSeconds(10);
    SecretRow *r = row(QStringLiteral("hunter2"));
    QTest::mouseClick(r->revealButton(), Qt::LeftButton);
    EXPECT_EQ(r->displayText(), QStringLiteral("hunter2"));
    EXPECT_TRUE(r->secretStyled());
    EXPECT_EQ(r->revealButton()->toolTip(), QStringLiteral("Hide"));
    rig.advance(9s);
    EXPECT_TRUE(r->revealed());
    rig.advance(1s);
    EXPECT_FALSE(r->revealed());

    r->toggleReveal();
    rig.advance(5s);
    // Hiding by hand stops the timer. The next reveal then starts a new full 10 s and does not
    // continue the 5 s already spent.
    r->toggleReveal(); // hidden by hand: no timer
    EXPECT_FALSE(r->hideTimerRunning());
    r->toggleReveal();
    rig.advance(9s);
    EXPECT_TRUE(r->revealed()) << "a new reveal waits the full time again";
    rig.advance(1s);
    EXPECT_FALSE(r->revealed());
}

TEST_F(SecretRowTest, ANewValueOrLeavingTheScreenMasksAgain)
{
    SecretRow *r = row(QStringLiteral("first"));
    r->toggleReveal();
    // A new value is masked at once and the running hide timer is stopped, so the new value is
    // never shown without a fresh reveal.
    r->setValue(QStringLiteral("second"));
    EXPECT_EQ(r->displayText(), kBullets);
    EXPECT_FALSE(r->hideTimerRunning());

    r->toggleReveal();
    // Hiding the row's parent masks it. It stays masked when shown again.
    holder->hide();
    EXPECT_FALSE(r->revealed());
    holder->show();
    EXPECT_EQ(r->displayText(), kBullets);
}

TEST_F(SecretRowTest, MultilineValuesTakeUpToTwelveLinesOnlyWhenShown)
{
    SecretRow *note = row(QStringLiteral("line"), true, false, true);
    // A masked multiline secret takes two lines. Revealed, it may take up to twelve. A single-line
    // value keeps two lines.
    EXPECT_EQ(note->maxLines(), 2);
    note->toggleReveal();
    EXPECT_EQ(note->maxLines(), 12);
    EXPECT_EQ(row(QStringLiteral("ssh-ed25519 AAAA"), false, true, false)->maxLines(), 2);
}

TEST_F(SecretRowTest, CopyConfirmsForTheClampedClipboardTime)
{
    // The confirmation time is the clipboard time held between 2 and 6 s: 1→2, 2→2, 4→4, 10→6 and
    // 120→6.
    for (const auto &[seconds, shown] : {std::pair{1, 2}, std::pair{2, 2}, std::pair{4, 4}, std::pair{10, 6}, std::pair{120, 6}})
        EXPECT_EQ(SecretRow::confirmationTime(seconds), std::chrono::seconds(shown)) << seconds;

    rig.model->setClipboardSeconds(120);
    // An older message is already showing, so the expected text below shows that the copy
    // confirmation replaces it.
    rig.host->messages().showMessage(QStringLiteral("an older message"));
    SecretRow *r = row(QStringLiteral("hunter2"));
    QTest::mouseClick(r->copyButton(), Qt::LeftButton);
    rig.settle();
    EXPECT_EQ(rig.clipboard.text, QStringLiteral("hunter2"));
    EXPECT_TRUE(rig.clipboard.secret);
    EXPECT_FALSE(r->revealed()) << "copying does not reveal";
    EXPECT_EQ(rig.message(), QStringLiteral("Copied. Clipboard will clear in 120 s."));
    // The confirmation for a 120 s clipboard lasts 6 s: it is still shown at 5.9 s and gone at 6.0
    // s.
    rig.advance(5900ms);
    EXPECT_TRUE(rig.host->messages().showing());
    rig.advance(100ms);
    EXPECT_FALSE(rig.host->messages().showing());
    // 6 s + 115 s = 121 s after the copy, which is past the 120 s clipboard time, so the model has
    // wiped the clipboard.
    rig.advance(115s);
    EXPECT_EQ(rig.clipboard.text, QString()) << "the model wipes the clipboard after its time";
}

TEST_F(SecretRowTest, AClipboardFailureShowsNoConfirmation)
{
    rig.clipboard.fail = true;
    SecretRow *r = row(QStringLiteral("hunter2"));
    // The copy task is run to its end, so any confirmation would already be showing.
    testing::runTask(r->copy());
    EXPECT_FALSE(rig.host->messages().showing());
}

// ---- code ring ----

class TotpRingTest : public SecretRowTest {
protected:
    TotpRing *ring(const QString &secret)
    {
        auto *r = new TotpRing(secret, holder);
        holder->layout()->addWidget(r);
        holder->show();
        r->show();
        return r;
    }
    // Moves the clock to `secondsLeft` before the next code.
    void toSecondsLeft(int secondsLeft)
    {
        // The clock's whole seconds since the epoch, then the next 30 s boundary minus
        // secondsLeft. For example, now = 100 gives (100/30 + 1)·30 = 120, and 120 − 8 = 112,
        // which is 8 s before the next code.
        const auto now = std::chrono::duration_cast<std::chrono::seconds>(rig.clock.now().time_since_epoch()).count();
        const auto target = (now / 30 + 1) * 30 - secondsLeft;
        rig.clock.set(Timestamp(std::chrono::seconds(target)));
    }
    const QString secret = QStringLiteral("JBFHX9CSUMMI2IFV");
};

TEST_F(TotpRingTest, ShowsTheLiveCodeAndTurnsToWarningInTheLastSixSeconds)
{
    // The clock is set before the ring is built, so its first code and countdown come from this
    // time.
    toSecondsLeft(8);
    TotpRing *r = ring(secret);
    ASSERT_TRUE(r->showsCode());
    EXPECT_TRUE(r->ticking());
    EXPECT_EQ(r->code()->code, totpNow(secret, rig.clock.now()).code);
    EXPECT_EQ(r->code()->secondsLeft, 8);
    rig.advance(1s);
    EXPECT_EQ(r->code()->secondsLeft, 7);
    // At 7 s left the ring uses the gold role. From 6 s on, it uses the warning role.
    EXPECT_EQ(r->ringRole(), &CorvaneTokens::gold);
    rig.advance(1s);
    EXPECT_EQ(r->code()->secondsLeft, 6);
    EXPECT_EQ(r->ringRole(), &CorvaneTokens::warning);
    const QString before = r->code()->code;
    // Six more seconds reach the 30 s boundary. A new window reports 30 s left, not 0, and goes
    // back to gold with a new code.
    rig.advance(6s);
    EXPECT_EQ(r->code()->secondsLeft, 30);
    EXPECT_EQ(r->ringRole(), &CorvaneTokens::gold);
    EXPECT_NE(r->code()->code, before);
    EXPECT_EQ(r->code()->code, totpNow(secret, rig.clock.now()).code);
}

TEST_F(TotpRingTest, ASecretWithoutCodeShowsTheDashUntilAnotherSecretGivesOne)
{
    // An empty secret gives no code and names its failure. A string that is not base32 also gives
    // no code.
    TotpRing *empty = ring(QString());
    EXPECT_FALSE(empty->showsCode());
    EXPECT_EQ(empty->failureText(), QStringLiteral("empty secret"));

    TotpRing *reused = ring(QStringLiteral("not base32 !"));
    EXPECT_FALSE(reused->showsCode());
    // setSecret replaces the secret of a ring that already exists. A valid secret brings the code
    // back and clears the failure text.
    reused->setSecret(secret); // the wide layout's pane shows another item
    EXPECT_TRUE(reused->showsCode());
    EXPECT_FALSE(reused->failureText().has_value());
}

TEST_F(TotpRingTest, StopsTickingWhenHidden)
{
    // The ring ticks only while shown: hiding the parent stops it and showing it again restarts
    // it.
    TotpRing *r = ring(secret);
    EXPECT_TRUE(r->ticking());
    holder->hide();
    EXPECT_FALSE(r->ticking());
    holder->show();
    EXPECT_TRUE(r->ticking());
}

} // namespace
} // namespace corvane
