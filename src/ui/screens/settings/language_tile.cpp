/*
 * A settings row that shows the current language and opens a chooser when pressed. runChooser
 * lists choices() by name, marks the current code, awaits the chooser and writes the pick to the
 * model's language override, where "" clears it. The row's texts are refreshed at construction
 * when a model is reachable, on every show, and on a language change. m_choosing keeps a second
 * chooser from opening while one is open.
 */
#include "ui/screens/settings/language_tile.h"

#include "core/app_model.h"
#include "core/locale_prefs.h"
#include "l10n/generated/app_localizations.h"
#include "ui/framework/app_scope.h"
#include "ui/framework/page_stack.h"
#include "ui/screens/settings/option_chooser.h"

#include <QEvent>
#include <QVBoxLayout>
#include <array>
#include <utility>

namespace corvane {

namespace {

// Each language by its own name, as its speakers look for it in a list.
constexpr std::array<std::pair<const char *, const char *>, 11> kNativeNames = {{
    {"fr", "Français"},
    {"nl", "Nederlands"},
    {"en", "English"},
    {"de", "Deutsch"},
    {"es", "Español"},
    {"it", "Italiano"},
    {"pt", "Português"},
    {"tr", "Türkçe"},
    {"ro", "Română"},
    {"zh", "简体中文"},
    {"nb", "Norsk bokmål"},
}};

} // namespace

LanguageTile::LanguageTile(QWidget *parent)
    : QWidget(parent), m_row(new settings::SettingsRow(QStringLiteral("translate"), settings::SettingsRow::End::value, this))
{
    setObjectName(QStringLiteral("languageTile"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_row);
    m_row->setObjectName(QStringLiteral("languageRow"));
    m_row->setValueStyle(CorvaneContext::theme(this).text.bodyMedium, kNameMaxWidth);
    setFocusProxy(m_row);
    connect(m_row, &QAbstractButton::clicked, this, &LanguageTile::openChooser);
    // Only when a model is reachable: refresh() reads it through AppScope::of, and showEvent()
    // catches up on a tile built before it had a parent.
    if (AppScope::find(this))
        refresh();
}

QString LanguageTile::currentCode(const AppModel &model)
{
    // A stored code that shippedLanguageCode does not map gives "", so the row shows it as the
    // system choice.
    return shippedLanguageCode(model.localeOverride()).value_or(QString());
}

QString LanguageTile::nameOf(const QString &code, const AppLocalizations &t)
{
    // For example, "de" gives "Deutsch", and a code missing from the table is shown as it is.
    if (code.isEmpty())
        return t.settingsLanguageSystem();
    for (const auto &[c, name] : kNativeNames)
        if (code == QLatin1String(c))
            return QString::fromUtf8(name);
    return code;
}

QStringList LanguageTile::choices()
{
    // "" comes first, so index 0 of the chooser is always the system choice.
    QStringList codes{QString()};
    codes += availableLanguageCodes();
    return codes;
}

void LanguageTile::refresh()
{
    const AppModel &model = AppScope::of(this);
    const AppLocalizations &t = AppLocalizations::of(this);
    m_row->setTitle(t.settingsLanguage());
    m_row->setValue(nameOf(currentCode(model), t));
}

void LanguageTile::showEvent(QShowEvent *e)
{
    QWidget::showEvent(e);
    refresh();
}

void LanguageTile::changeEvent(QEvent *e)
{
    if (e->type() == QEvent::LanguageChange && AppScope::find(this))
        refresh();
    QWidget::changeEvent(e);
}

void LanguageTile::openChooser()
{
    // Reset in runChooser once the chooser has returned, and only if the tile is still mounted.
    if (m_choosing)
        return;
    m_choosing = true;
    auto choosing = runChooser(QPointer<LanguageTile>(this));
}

QCoro::Task<void> LanguageTile::runChooser(QPointer<LanguageTile> self)
{
    AppModel &model = AppScope::read(self);
    const AppLocalizations &t = AppLocalizations::of(self);
    const QStringList codes = choices();
    const QString current = currentCode(model);
    settings::OptionChoice choice;
    choice.title = t.settingsLanguage();
    for (const QString &code : codes) {
        choice.labels << nameOf(code, t);
        choice.objectNames << QStringLiteral("language-") + code;
    }
    // indexOf gives -1 when the current code is not listed, and then the chooser checks no option.
    choice.current = int(codes.indexOf(current));
    choice.fullHeight = true;
    QCoro::Task<std::optional<int>> choosing = settings::OptionChooser::choose(self->m_row, std::move(choice));
    const std::optional<int> picked = co_await std::move(choosing);
    // If the tile is gone, its flag and focus no longer matter.
    if (!self || !isMounted(self))
        co_return;
    self->m_choosing = false;
    self->m_row->setFocus(Qt::PopupFocusReason);
    if (!picked)
        co_return;
    const QString code = codes.at(*picked);
    // The current language, chosen again, changes nothing (a stored code that no table serves
    // stays stored while the system's languages decide).
    if (code == currentCode(model))
        co_return;
    // "" becomes nullopt, which clears the override so that the system's languages decide.
    model.setLocaleOverride(code.isEmpty() ? std::nullopt : std::optional<QString>(code));
}

} // namespace corvane
