#pragma once
// The first route while this device has no vault: the product's mark and name, what it is
// for, and the two ways in (a new vault, or the vault of an existing account). When a vault
// file is there but could not be read, a notice says so and that it is kept.

#include <QWidget>

class QLabel;
class QPushButton;

namespace corvane {

class WelcomeScreen final : public QWidget {
    Q_OBJECT
public:
    explicit WelcomeScreen(QWidget *parent = nullptr);

    QPushButton *createButton() const { return m_create; }
    QPushButton *restoreButton() const { return m_restore; }
    QLabel *unreadableNotice() const { return m_unreadable; }

protected:
    void changeEvent(QEvent *) override;
    void showEvent(QShowEvent *) override;

private:
    void retranslate();
    void openCreate();
    void openRestore();

    QLabel *m_name;
    QLabel *m_title;
    QLabel *m_subtitle;
    QLabel *m_unreadable;
    QPushButton *m_create;
    QPushButton *m_restore;
};

} // namespace corvane
