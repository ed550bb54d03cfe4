#pragma once

#include <QMenu>
#include <QString>
#include <QStringList>

class QAction;

namespace corvane {

// The item menu: icons in the muted colour, destructive entries (and their icons) in the
// danger colour. Each action carries its value in data().
class ItemMenu final : public QMenu {
    Q_OBJECT
public:
    explicit ItemMenu(QWidget *parent = nullptr);
    QAction *addEntry(const QString &value, const QString &iconName, const QString &label, bool danger = false);
    QAction *entry(const QString &value) const;
    QStringList values() const; // in order, "-" for a divider

protected:
    // The style sheet colours every entry alike: the entries are painted over with their
    // own icon and label colours.
    void paintEvent(QPaintEvent *) override;
};

} // namespace corvane
