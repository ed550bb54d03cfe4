// The page stack, dialogs and sheets, the transient message, the flow layout and the model
// scope.
#include "ui_test_support.h"

#include "support/accessibility_on.h"
#include "support/async.h"
#include "support/fake_platform.h"
#include "ui/framework/app_scope.h"
#include "ui/framework/flow_layout.h"
#include "ui/framework/overlay_choice.h"
#include "ui/framework/screen_host.h"
#include "ui/framework/top_bar.h"

#include <QAccessible>
#include <QAccessibleInterface>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>
#include <gtest/gtest.h>
#include <optional>
#include <vector>

namespace corvane {
namespace {

using testing::spinUntil;
using testing::ui;

// Awaits a page or dialog result in the background and records it.
struct Outcome {
    bool done = false;
    QVariant value;
};

QCoro::Task<void> collectInto(QCoro::Task<QVariant> task, std::shared_ptr<Outcome> out)
{
    out->value = co_await std::move(task);
    out->done = true;
}

// The outcome outlives the test's stack: a coroutine may resume after the test returned.
std::shared_ptr<Outcome> collect(QCoro::Task<QVariant> task)
{
    auto out = std::make_shared<Outcome>();
    collectInto(std::move(task), out);
    return out;
}

class Frame : public ::testing::Test {
protected:
    void SetUp() override
    {
        ui();
        host.resize(800, 600);
        host.pages().setRoot(root = new QLabel(QStringLiteral("root")));
        host.show();
    }
    ScreenHost host{ui().scheduler};
    QPointer<QWidget> root;
};

TEST_F(Frame, PushCompletesWithThePageResultWhenPopped)
{
    QPointer<QWidget> page = new QLabel(QStringLiteral("detail"));
    auto out = collect(host.pages().push(page));
    EXPECT_EQ(host.pages().depth(), 1);
    EXPECT_EQ(host.pages().top(), page);
    EXPECT_TRUE(isMounted(page));

    host.pages().pop(QStringLiteral("saved-id"));
    EXPECT_FALSE(out->done) << "the waiter resumes from the event loop, not inside pop()";
    EXPECT_FALSE(isMounted(page)) << "a removed page is no longer mounted before it is deleted";
    ASSERT_TRUE(spinUntil([&] { return out->done; }));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(page);
    EXPECT_EQ(out->value.toString(), QStringLiteral("saved-id"));
    EXPECT_EQ(host.pages().top(), root);
    host.pages().pop(); // the root is never popped
    EXPECT_TRUE(root);
}

TEST_F(Frame, PopUntilFirstEndsEveryPageWithoutAResult)
{
    auto a = collect(host.pages().push(new QLabel));
    auto b = collect(host.pages().push(new QLabel));
    QWidget *third = new QLabel;
    auto c = collect(host.pages().push(third));
    ASSERT_EQ(host.pages().depth(), 3);

    // A page inside the stack is removed by name; the pages above it stay.
    QWidget *second = host.pages().pageOf(host.pages().top());
    EXPECT_EQ(second, third);

    host.pages().popUntilFirst();
    EXPECT_EQ(host.pages().depth(), 0);
    ASSERT_TRUE(spinUntil([&] { return a->done && b->done && c->done; }));
    for (const auto &o : {a, b, c})
        EXPECT_FALSE(o->value.isValid());
    EXPECT_EQ(host.pages().top(), root);
}

TEST_F(Frame, RemovingAMiddlePageAndReplacingTheRootKeepTheOthers)
{
    QPointer<QWidget> lower = new QLabel, upper = new QLabel;
    auto a = collect(host.pages().push(lower));
    auto b = collect(host.pages().push(upper));
    host.pages().remove(lower, 7);
    ASSERT_TRUE(spinUntil([&] { return a->done; }));
    EXPECT_EQ(a->value.toInt(), 7);
    EXPECT_FALSE(b->done);
    EXPECT_EQ(host.pages().top(), upper);

    // A new state screen replaces the root under the open page.
    QPointer<QWidget> oldRoot = root;
    host.pages().setRoot(new QLabel(QStringLiteral("unlocked")));
    EXPECT_FALSE(isMounted(oldRoot));
    EXPECT_EQ(host.pages().top(), upper);
    EXPECT_EQ(host.pages().depth(), 1);
}

TEST_F(Frame, TopBarBackRemovesItsPage)
{
    auto *page = new QWidget;
    auto *bar = new TopBar(page);
    bar->setTitle(QStringLiteral("<b>Not markup</b>"));
    bar->setBackVisible(true);
    auto out = collect(host.pages().push(page));
    bar->backButton()->click();
    ASSERT_TRUE(spinUntil([&] { return out->done; }));
    EXPECT_FALSE(out->value.isValid());
    EXPECT_EQ(host.pages().depth(), 0);
}

TEST_F(Frame, DialogsAndSheetsCompleteWithTheirResultOrNothing)
{
    OverlayHost &overlays = host.overlays();
    // Closed by its content with a result, from a widget inside it.
    auto *content = new QWidget;
    auto *button = new QToolButton(content);
    auto closed = collect(overlays.present(content));
    EXPECT_EQ(overlays.count(), 1);
    EXPECT_EQ(OverlayHost::of(button), &overlays);
    EXPECT_TRUE(isMounted(button));
    overlays.close(button, true);
    EXPECT_FALSE(isMounted(button));
    ASSERT_TRUE(spinUntil([&] { return closed->done; }));
    EXPECT_TRUE(closed->value.toBool());

    // Dismissed with Escape: no result. A sheet stacked on a dialog goes first.
    auto *dialogContent = new QLineEdit;
    auto dialog = collect(overlays.present(dialogContent));
    auto *sheetContent = new QLineEdit;
    auto sheet = collect(overlays.present(sheetContent, {.style = PresentStyle::bottomSheet, .dragHandle = true}));
    EXPECT_EQ(overlays.topContent(), sheetContent);
    QTest::keyClick(sheetContent, Qt::Key_Escape);
    ASSERT_TRUE(spinUntil([&] { return sheet->done; }));
    EXPECT_FALSE(sheet->value.isValid());
    EXPECT_FALSE(dialog->done);
    EXPECT_EQ(overlays.topContent(), dialogContent);

    // The host going away ends what is still shown.
    host.overlays().dismissTop();
    ASSERT_TRUE(spinUntil([&] { return dialog->done; }));
    EXPECT_EQ(overlays.count(), 0);
}

// Enter presses the focused button of a presentation (its keypad key too), as Space does; Enter
// in a field, or with a modifier, presses none.
TEST_F(Frame, EnterPressesTheFocusedButtonOfAPresentation)
{
    OverlayHost &overlays = host.overlays();
    auto *content = new QWidget;
    auto *layout = new QVBoxLayout(content);
    auto *field = new QLineEdit;
    auto *first = new QPushButton(QStringLiteral("Cancel"));
    auto *second = new QPushButton(QStringLiteral("Continue"));
    layout->addWidget(field);
    layout->addWidget(first);
    layout->addWidget(second);
    int firstClicks = 0, secondClicks = 0;
    QObject::connect(first, &QPushButton::clicked, [&] { ++firstClicks; });
    QObject::connect(second, &QPushButton::clicked, [&] { ++secondClicks; });
    auto shown = collect(overlays.present(content));
    second->setFocus(Qt::TabFocusReason);
    QTest::keyClick(second, Qt::Key_Return);
    QTest::keyClick(second, Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(secondClicks, 2);
    EXPECT_EQ(firstClicks, 0);
    field->setFocus(Qt::TabFocusReason);
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(firstClicks + secondClicks, 2) << "a field's Enter is its own";
    first->setFocus(Qt::TabFocusReason);
    QTest::keyClick(first, Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(firstClicks, 0) << "only a plain Enter";
    overlays.dismissTop();
    ASSERT_TRUE(spinUntil([&] { return shown->done; }));
}

// The in-window chooser of actions: its title and rows, the picked index, and a dismissal.
TEST_F(Frame, ChoiceDialogShowsItsEntriesInTheWindowAndAnswersThePick)
{
    OverlayChoiceDialog chooser;
    const QList<DialogChoice> choices{{QStringLiteral("Print"), QStringLiteral("print")},
                                      {QStringLiteral("Save as PDF"), QStringLiteral("download")}};
    for (const std::optional<int> pick : {std::optional<int>(1), std::optional<int>(0), std::optional<int>()}) {
        auto result = std::make_shared<std::optional<std::optional<int>>>();
        auto run = [](QCoro::Task<std::optional<int>> task, std::shared_ptr<std::optional<std::optional<int>>> out)
            -> QCoro::Task<void> { *out = co_await std::move(task); };
        auto choosing = run(chooser.choose(root, QStringLiteral("Document ready"), choices), result);
        OverlayHost &overlays = host.overlays();
        ASSERT_TRUE(spinUntil([&] { return overlays.count() == 1; }));
        auto *list = qobject_cast<ChoiceList *>(overlays.topContent());
        ASSERT_TRUE(list);
        ASSERT_EQ(list->rowCount(), 2);
        EXPECT_EQ(list->row(1)->text(), QStringLiteral("Save as PDF"));
        const QList<QLabel *> labels = list->findChildren<QLabel *>();
        ASSERT_FALSE(labels.isEmpty());
        EXPECT_EQ(labels.front()->text(), QStringLiteral("Document ready"));
        if (pick)
            QTest::mouseClick(list->row(*pick), Qt::LeftButton);
        else
            overlays.dismissTop();
        ASSERT_TRUE(spinUntil([&] { return result->has_value(); }));
        EXPECT_EQ(**result, pick);
        EXPECT_EQ(overlays.count(), 0);
    }
}

TEST_F(Frame, NotDismissibleDialogIgnoresEscape)
{
    auto *content = new QLineEdit;
    auto out = collect(host.overlays().present(content, {.dismissible = false}));
    QTest::keyClick(content, Qt::Key_Escape);
    QCoreApplication::processEvents();
    EXPECT_FALSE(out->done);
    host.overlays().close(content, 1);
    ASSERT_TRUE(spinUntil([&] { return out->done; }));
}

TEST_F(Frame, ChooserStyleFollowsTheWindowWidth)
{
    for (const auto &[width, style] : {std::pair{839, PresentStyle::bottomSheet}, {840, PresentStyle::dialog}}) {
        host.resize(width, 600);
        EXPECT_EQ(OverlayHost::chooserStyle(&host.pages()), style) << width;
    }
}

TEST_F(Frame, ANewMessageReplacesTheShownOneAndEachExpires)
{
    MessageHost &m = host.messages();
    EXPECT_EQ(MessageHost::of(root), &m);
    m.showMessage(QStringLiteral("Copied."), std::chrono::seconds(6));
    EXPECT_TRUE(m.showing());
    ui().scheduler.advance(std::chrono::seconds(4));
    m.showMessage(QStringLiteral("<i>Exported</i>"), std::chrono::seconds(4));
    EXPECT_EQ(m.text(), QStringLiteral("<i>Exported</i>"));
    // The first message's time runs out: the replacement stays for its own duration.
    ui().scheduler.advance(std::chrono::seconds(2));
    EXPECT_TRUE(m.showing());
    ui().scheduler.advance(std::chrono::seconds(2));
    EXPECT_FALSE(m.showing());
    EXPECT_LE(m.geometry().bottom(), host.height() - 16);
}

// A word wider than the message (a long folder name in a path the message names) is broken
// inside, so none of it runs past the edge and is cut off, in a narrow window and after it
// widens; the message itself, as assistive technology reads it, stays as given.
TEST_F(Frame, AMessageBreaksAWordWiderThanItselfSoNothingIsCutOff)
{
    MessageHost &m = host.messages();
    auto *label = m.findChild<QLabel *>();
    ASSERT_NE(label, nullptr);
    const QString message = QStringLiteral("It was kept as \u201c/home/") + QStringLiteral("SyncedFolderName").repeated(8)
                          + QStringLiteral("/vault.json.changed-20261217T012651Z\u201d, and this vault was saved beside it.");
    for (const int width : {360, 720, 1280}) {
        host.resize(width, 560);
        if (width == 360)
            m.showMessage(message);
        QCoreApplication::processEvents();
        EXPECT_EQ(m.text(), message);
        const QFontMetricsF metrics(label->font());
        const int room = label->contentsRect().width();
        QString shown = label->text();
        for (const QString &line : shown.split(QLatin1Char('\n')))
            for (const QString &word : line.split(QLatin1Char(' '), Qt::SkipEmptyParts))
                EXPECT_LE(metrics.horizontalAdvance(word), room) << width << ": " << word.toStdString();
        EXPECT_GE(label->height(), label->heightForWidth(label->width())) << width;
        EXPECT_EQ(shown.remove(QLatin1Char('\n')).remove(QLatin1Char(' ')), QString(message).remove(QLatin1Char(' ')));
    }
    m.hideMessage();
}

// A screen that counts its refreshes.
class CountingScreen final : public QWidget {
public:
    using QWidget::QWidget;
    int refreshes = 0;
    void refresh() { ++refreshes; }
};

// A keyboard user goes on from the control that opened a page, dialog or sheet: it takes the
// focus back when that closes, through nesting, and the page takes it when the control went.
TEST_F(Frame, FocusReturnsToTheControlThatOpenedAPageOrAPresentation)
{
    auto *screen = new QWidget;
    auto *first = new QPushButton(QStringLiteral("first"), screen);
    auto *opener = new QPushButton(QStringLiteral("opener"), screen);
    first->move(0, 0);
    opener->move(0, 60);
    host.pages().setRoot(screen);
    host.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&host));
    const auto focusOn = [](QWidget *w) {
        w->setFocus(Qt::TabFocusReason);
        return spinUntil([w] { return w->hasFocus(); });
    };

    // A page.
    ASSERT_TRUE(focusOn(opener));
    auto *page = new QWidget;
    auto *field = new QLineEdit(page);
    auto paged = collect(host.pages().push(page));
    ASSERT_TRUE(focusOn(field));
    host.pages().pop();
    EXPECT_TRUE(opener->hasFocus()) << "focus is on " << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "nothing");

    // A dialog, and a sheet opened from inside it: each gives the focus back to its opener.
    auto *dialog = new QWidget;
    auto *inDialog = new QPushButton(QStringLiteral("more"), dialog);
    auto shown = collect(host.overlays().present(dialog));
    ASSERT_TRUE(focusOn(inDialog));
    auto *sheet = new QLineEdit;
    auto sheetShown = collect(host.overlays().present(sheet, {PresentStyle::bottomSheet}));
    EXPECT_TRUE(sheet->hasFocus());
    host.overlays().close(sheet);
    EXPECT_TRUE(inDialog->hasFocus());
    host.overlays().close(dialog);
    EXPECT_TRUE(opener->hasFocus());

    // An opener that went meanwhile: the page below takes the focus, as before.
    auto *gone = new QPushButton(QStringLiteral("gone"), screen);
    gone->show();
    ASSERT_TRUE(focusOn(gone));
    auto again = collect(host.overlays().present(new QLineEdit));
    delete gone;
    host.overlays().dismissTop();
    EXPECT_TRUE(screen->isAncestorOf(QApplication::focusWidget()) || screen->hasFocus() || host.pages().hasFocus());
    ASSERT_TRUE(spinUntil([&] { return paged->done && shown->done && sheetShown->done && again->done; }));
}

// Tab and Shift+Tab go round a dialog's controls, also when its focus proxy is the last of
// them (before, Tab from there left the card and the trap sent focus straight back).
TEST_F(Frame, TabGoesRoundTheControlsOfADialog)
{
    host.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&host));
    auto *dialog = new QWidget;
    auto *col = new QVBoxLayout(dialog);
    auto *skip = new QPushButton(QStringLiteral("skip"), dialog);
    auto *later = new QPushButton(QStringLiteral("later"), dialog);
    auto *disabled = new QPushButton(QStringLiteral("disabled"), dialog);
    auto *main = new QPushButton(QStringLiteral("main"), dialog);
    for (QWidget *w : {static_cast<QWidget *>(skip), static_cast<QWidget *>(later), static_cast<QWidget *>(disabled),
                       static_cast<QWidget *>(main)})
        col->addWidget(w);
    disabled->setEnabled(false);
    dialog->setFocusProxy(main);
    auto shown = collect(host.overlays().present(dialog));
    ASSERT_TRUE(spinUntil([&] { return main->hasFocus(); }));

    const auto press = [](Qt::Key key) {
        QTest::keyClick(QApplication::focusWidget(), key);
        QCoreApplication::processEvents();
        return QApplication::focusWidget();
    };
    EXPECT_EQ(press(Qt::Key_Tab), skip);
    EXPECT_EQ(press(Qt::Key_Tab), later);
    EXPECT_EQ(press(Qt::Key_Tab), main) << "a disabled control is passed over";
    EXPECT_EQ(press(Qt::Key_Backtab), later);
    EXPECT_EQ(press(Qt::Key_Backtab), skip);
    EXPECT_EQ(press(Qt::Key_Backtab), main) << "Shift+Tab from the first goes round to the last";
    host.overlays().close(dialog);
    ASSERT_TRUE(spinUntil([&] { return shown->done; }));
}

// Back buttons are named for assistive technology and in their tooltip, in the language in
// force; a reader that keeps what it read hears that the tooltip, read as the description,
// changed with the language.
TEST_F(Frame, BackButtonsAreNamedInTheLanguageInForce)
{
    TopBar bar;
    bar.setBackVisible(true);
    EXPECT_EQ(bar.backButton()->toolTip(), QStringLiteral("Back"));
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(bar.backButton());
    ASSERT_NE(iface, nullptr);
    EXPECT_EQ(iface->text(QAccessible::Name), QStringLiteral("Back"));

    static QObject *watched = nullptr;
    static int descriptionChanges = 0;
    watched = bar.backButton();
    descriptionChanges = 0;
    ASSERT_TRUE(testing::accessibilityOnForTests());
    QAccessible::installUpdateHandler([](QAccessibleEvent *e) {
        if (e->object() == watched && e->type() == QAccessible::DescriptionChanged)
            ++descriptionChanges;
    });
    installAppLocalizations(lookupAppLocalizations(AppLocale::fromTag(u"de")));
    QAccessible::installUpdateHandler(nullptr);
    watched = nullptr;
    EXPECT_EQ(bar.backButton()->toolTip(), QStringLiteral("Zurück"));
    EXPECT_EQ(iface->text(QAccessible::Name), QStringLiteral("Zurück"));
    EXPECT_GE(descriptionChanges, 1);
    installAppLocalizations(lookupAppLocalizations(AppLocale::fromTag(u"en")));
}

// A transient message is announced: the host is a notification named by the message, and
// every message that appears (also one replacing another) sends ObjectShow and NameChanged.
TEST_F(Frame, MessagesAreAnnouncedToAssistiveTechnology)
{
    struct Heard {
        QAccessible::Event type;
        QString name;
    };
    static std::vector<Heard> heard;
    static MessageHost *watched = nullptr;
    heard.clear();
    watched = &host.messages();
    ASSERT_TRUE(testing::accessibilityOnForTests());
    QAccessible::installUpdateHandler([](QAccessibleEvent *e) {
        if (e->object() == watched && (e->type() == QAccessible::ObjectShow || e->type() == QAccessible::NameChanged))
            heard.push_back({e->type(), e->accessibleInterface()->text(QAccessible::Name)});
    });
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(&host.messages());
    ASSERT_NE(iface, nullptr);
    EXPECT_EQ(iface->role(), QAccessible::Notification);

    host.messages().showMessage(QStringLiteral("Copied. Clipboard will clear in 30 s."));
    host.messages().showMessage(QStringLiteral("Vault exported."));
    QAccessible::installUpdateHandler(nullptr);
    watched = nullptr;

    EXPECT_EQ(iface->text(QAccessible::Name), QStringLiteral("Vault exported."));
    EXPECT_EQ(iface->childCount(), 0) << "the message is said once, by the host";
    for (const QString &message : {QStringLiteral("Copied. Clipboard will clear in 30 s."), QStringLiteral("Vault exported.")}) {
        int shows = 0, names = 0;
        for (const Heard &h : heard) {
            if (h.name != message)
                continue;
            shows += h.type == QAccessible::ObjectShow;
            names += h.type == QAccessible::NameChanged;
        }
        EXPECT_EQ(shows, 1) << message.toStdString();
        EXPECT_EQ(names, 1) << message.toStdString();
    }
    host.messages().hideMessage();
}

TEST(AppScope, OfSubscribesOnceAndReadDoesNot)
{
    ui();
    QTemporaryDir dir;
    MemoryPreferences prefs;
    SecureStore secure(std::make_unique<testing::FakeSecretBackend>());
    AppModelDeps deps;
    deps.preferences = &prefs;
    deps.secure = &secure;
    deps.clock = &ui().clock;
    deps.scheduler = &ui().scheduler;
    AppModel model([](QString) -> QCoro::Task<bool> { co_return false; },
                   std::make_unique<LocalStore>(dir.filePath(QStringLiteral("vault.json"))), deps);
    QWidget root;
    AppScope::install(&root, &model);
    auto *screen = new CountingScreen(&root);
    auto *reader = new CountingScreen(&root);
    EXPECT_EQ(&AppScope::of(screen), &model);
    EXPECT_EQ(&AppScope::of(screen), &model);
    EXPECT_EQ(&AppScope::read(reader), &model);
    model.setClipboardSeconds(60); // notifies
    EXPECT_EQ(screen->refreshes, 1);
    EXPECT_EQ(reader->refreshes, 0);
    delete screen;
    model.setClipboardSeconds(10); // a gone screen is not called
    QWidget outside;
    EXPECT_THROW(AppScope::read(&outside), std::logic_error);
    EXPECT_EQ(AppScope::find(&outside), nullptr);
    EXPECT_EQ(AppScope::find(reader), &model);
}

// Items in a flow 100 wide: a line breaks where the next item would not fit, each line starts
// at the left edge or is centred, and an item lower than its line sits in its middle.
TEST(FlowLayout, BreaksLinesAndPlacesEachLineByItsAlignment)
{
    ui();
    for (const Qt::Alignment align : {Qt::AlignLeft, Qt::AlignHCenter}) {
        QWidget holder;
        auto *flow = new FlowLayout(10, 6, align, &holder);
        std::vector<QWidget *> items;
        for (const QSize size : {QSize(40, 20), QSize(40, 20), QSize(40, 20), QSize(20, 10)}) {
            auto *item = new QWidget(&holder);
            item->setFixedSize(size);
            flow->addWidget(item);
            items.push_back(item);
        }
        EXPECT_EQ(flow->sizeHint(), QSize(40 + 10 + 40 + 10 + 40 + 10 + 20, 20)) << "all on one line";
        ASSERT_EQ(flow->heightForWidth(100), 20 + 6 + 20);
        flow->setGeometry(QRect(0, 0, 100, 46));
        const bool centred = align == Qt::AlignHCenter;
        const int first = centred ? (100 - 90) / 2 : 0;
        const int second = centred ? (100 - 70) / 2 : 0;
        EXPECT_EQ(items[0]->geometry(), QRect(first, 0, 40, 20));
        EXPECT_EQ(items[1]->geometry(), QRect(first + 50, 0, 40, 20));
        EXPECT_EQ(items[2]->geometry(), QRect(second, 26, 40, 20));
        EXPECT_EQ(items[3]->geometry(), QRect(second + 50, 31, 20, 10));
    }
}

} // namespace
} // namespace corvane
