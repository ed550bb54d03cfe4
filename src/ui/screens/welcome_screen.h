#pragma once
// The first route while this device has no vault: the product's mark and name, what it is
// for, and the two ways in (a new vault, or the vault of an existing account).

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

protected:
    void changeEvent(QEvent *) override;

private:
    void retranslate();
    void openCreate();
    void openRestore();

    QLabel *m_name;
    QLabel *m_title;
    QLabel *m_subtitle;
    QPushButton *m_create;
    QPushButton *m_restore;
};

} // namespace corvane
