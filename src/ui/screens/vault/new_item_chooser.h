#pragma once

#include "core/vault/models.h"

#include <QAbstractButton>
#include <QSize>
#include <QWidget>
#include <vector>

namespace corvane {

// The new-item chooser: one row per type, in type order, under a title when it is shown as a
// dialog. A row closes the overlay that shows the chooser with its type (an int).
class NewItemChooser final : public QWidget {
    Q_OBJECT
public:
    NewItemChooser(bool dialog, QWidget *parent = nullptr);
    QAbstractButton *row(ItemType type) const;
    QSize sizeHint() const override;

private:
    bool m_dialog;
    std::vector<QAbstractButton *> m_rows;
};

} // namespace corvane
