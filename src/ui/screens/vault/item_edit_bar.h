#pragma once
// The item editor's top bar: the way back, the item type's badge and name as the title (cut
// with an ellipsis where the bar is too narrow), and the save action at the end. It has the
// ground and row of every top bar (topBarRow); TopBar itself has no place for the badge and
// never cuts its title.

#include "core/vault/models.h"

#include <QString>
#include <QWidget>

class QPushButton;
class QToolButton;

namespace corvane {

class CategoryBadge;
class ElidedLabel;

class ItemEditBar final : public QWidget {
public:
    explicit ItemEditBar(ItemType type, QWidget *parent = nullptr);

    // The editor decides what the way back does (it erases the form first).
    QToolButton *backButton() const { return m_back; }
    QPushButton *saveButton() const { return m_save; }
    // Sets the title in the top bar's style (again after a change of style, which drops the
    // fonts of labels).
    void setTitle(const QString &title);

private:
    void restyle();

    QToolButton *m_back;
    CategoryBadge *m_badge;
    ElidedLabel *m_title;
    QPushButton *m_save;
};

} // namespace corvane
