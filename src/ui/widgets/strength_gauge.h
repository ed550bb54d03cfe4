#pragma once
// Scores a password as the user types it: five segments filled up to the strength level in
// the level's colour, the level's name below at the start and the estimated entropy at the
// end. Assistive technology reads one meter: the level's name, the filled segments out of five
// as its value and the entropy as its description.

#include "core/passwords/passwords.h"
#include "ui/framework/accessible_parts.h"
#include "ui/theme/corvane_theme.h"

#include <QWidget>

class QLabel;

namespace corvane {

// The segments filled for a level (veryWeak 0 ... excellent 5) and the level's colour role.
int strengthSegments(Strength level);
Tone strengthTone(Strength level); // danger, warning or success
// Bits rounded to the nearest whole number, halves away from zero.
qint64 roundedBits(double bits);

class StrengthGauge final : public QWidget, public AccessibleParts {
    Q_OBJECT
public:
    static constexpr int kSegments = 5;
    static constexpr int kSegmentGap = 4;
    static constexpr int kSegmentHeight = 4;

    explicit StrengthGauge(const QString &password = {}, QWidget *parent = nullptr);

    void setPassword(const QString &password);
    const EntropyEstimate &estimate() const { return m_estimate; }
    QString levelText() const;
    QString entropyText() const;

    QAccessible::Role accessibleRole() const override { return QAccessible::ProgressBar; }
    QString accessibleText(QAccessible::Text t) const override;
    std::optional<AccessibleNumber> accessibleNumber() const override;
    int accessiblePartCount() const override { return 0; }
    AccessiblePart accessiblePart(int) const override { return {}; }
    void pressAccessiblePart(int) override {}

protected:
    void changeEvent(QEvent *) override;

private:
    class Bar;
    void retranslate();

    bool m_empty = true;
    EntropyEstimate m_estimate{};
    Bar *m_bar;
    QLabel *m_level;
    QLabel *m_entropy;
};

} // namespace corvane
