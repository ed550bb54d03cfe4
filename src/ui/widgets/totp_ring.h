#pragma once
// The current one-time code of a stored secret, grouped in two groups of three digits, with
// a ring that counts down the seconds to the next code. The code is worked out again every
// second while the ring is shown; a secret that gives no code shows an em dash.
// Assistive technology reads the code (or the dash) as the ring's name and the seconds left as
// its value and description.

#include "core/passwords/totp.h"
#include "ui/framework/accessible_parts.h"
#include "ui/theme/corvane_theme.h"

#include <QString>
#include <QWidget>
#include <memory>
#include <optional>

namespace corvane {

class TimerHandle;

class TotpRing final : public QWidget, public AccessibleParts {
    Q_OBJECT
public:
    static constexpr int kRingSize = 28;
    static constexpr qreal kStroke = 2.5;
    static constexpr int kGap = 14;
    // From this many seconds left on, the ring turns from gold to the warning colour.
    static constexpr int kWarnAt = 6;

    explicit TotpRing(const QString &secret = {}, QWidget *parent = nullptr);
    ~TotpRing() override;

    // Another secret (the detail pane shows another item): the old code and failure go, and
    // the new secret's code is worked out at once.
    void setSecret(const QString &secret);
    const QString &secret() const { return m_secret; }

    // Works the code out at the model's current time. A success also clears the failure
    // text of an earlier refresh.
    void refresh();

    const std::optional<TotpCode> &code() const { return m_code; }
    const std::optional<QString> &failureText() const { return m_failure; }
    // A code is on screen (there is one and no failure); otherwise the dash.
    bool showsCode() const { return m_code && !m_failure; }
    // The colour of the ring for the code shown.
    ColorRole ringRole() const;
    bool ticking() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    QAccessible::Role accessibleRole() const override { return QAccessible::StaticText; }
    QString accessibleText(QAccessible::Text t) const override;
    int accessiblePartCount() const override { return 0; }
    AccessiblePart accessiblePart(int) const override { return {}; }
    void pressAccessiblePart(int) override {}

protected:
    void paintEvent(QPaintEvent *) override;
    void showEvent(QShowEvent *) override;
    void hideEvent(QHideEvent *) override;

private:
    QString m_secret;
    std::optional<TotpCode> m_code;
    std::optional<QString> m_failure;
    std::unique_ptr<TimerHandle> m_timer;
};

} // namespace corvane
