// The catalogue in force: installing a table reaches every widget at once.
#include "l10n/current_localizations.h"

#include <QEvent>
#include <QWidget>
#include <gtest/gtest.h>

using namespace corvane;

namespace {

// Counts language changes and reads the catalogue the way a screen's retranslate() does.
class Probe : public QWidget {
public:
    using QWidget::QWidget;
    int changes = 0;
    QString title;

protected:
    void changeEvent(QEvent *event) override
    {
        if (event->type() == QEvent::LanguageChange) {
            ++changes;
            title = AppLocalizations::of(this).unlockTitle();
        }
        QWidget::changeEvent(event);
    }
};

AppLocale locale(const char *tag)
{
    return AppLocale::fromTag(QString::fromLatin1(tag));
}

// One test: the catalogue is process-wide, and the first check needs none installed.
TEST(CurrentLocalizations, installLoadAndAnnounce)
{
    EXPECT_EQ(currentAppLocalizations(), nullptr);
    EXPECT_THROW(AppLocalizations::of(nullptr), std::logic_error);

    Probe top;
    auto *child = new Probe(&top);
    auto *hiddenChild = new Probe(child);
    hiddenChild->hide();

    EXPECT_TRUE(loadAppLocalizations(locale("en-GB")));
    const AppLocalizations &en = AppLocalizations::of(&top);
    EXPECT_EQ(en.canonicalLocale(), u"en");
    for (Probe *p : {&top, child, hiddenChild}) {
        EXPECT_EQ(p->changes, 1);
        EXPECT_EQ(p->title, u"Vault locked");
    }

    // The same language again loads nothing and says nothing.
    EXPECT_FALSE(loadAppLocalizations(locale("en_US")));
    EXPECT_EQ(top.changes, 1);

    // A language without a table leaves the one in force.
    EXPECT_THROW(loadAppLocalizations(locale("ja")), UnsupportedLocaleError);
    EXPECT_EQ(&AppLocalizations::of(&top), &en);

    // A change of language: every widget re-reads, and the old table stays usable.
    EXPECT_TRUE(loadAppLocalizations(locale("mo")));
    EXPECT_EQ(AppLocalizations::of(child).canonicalLocale(), u"ro");
    EXPECT_EQ(child->changes, 2);
    EXPECT_EQ(hiddenChild->changes, 2);
    EXPECT_EQ(child->title, AppLocalizations::of(child).unlockTitle());
    EXPECT_EQ(en.unlockTitle(), u"Vault locked");

    EXPECT_THROW(installAppLocalizations(nullptr), std::invalid_argument);
}

} // namespace
