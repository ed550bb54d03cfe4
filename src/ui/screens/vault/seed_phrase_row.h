#pragma once

#include "core/base/task.h"
#include "ui/framework/focus_return.h"
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <memory>

class QLabel;

namespace corvane {

class BusyButton;
class TimerHandle;

namespace item_detail {

// A wallet's recovery phrase: its words are shown, numbered, only after the master password
// was typed again, for the reveal time; the phrase is never copied.
class SeedPhraseRow final : public QWidget {
    Q_OBJECT
public:
    // The words of a phrase: trimmed and split at every run of white space.
    static QStringList wordsOf(const QString &phrase);

    explicit SeedPhraseRow(const QString &phrase, QWidget *parent = nullptr);
    ~SeedPhraseRow() override;

    void setPhrase(const QString &phrase); // another phrase hides the words
    const QStringList &words() const { return m_words; }
    bool revealed() const { return m_revealed; }
    bool asking() const { return m_asking; }
    // The typed master password is being checked (the reveal button shows it and is off).
    bool verifying() const { return m_verifying; }
    void conceal();
    // Asks for the master password and shows the words once the model accepts it.
    QCoro::Task<void> reveal();

    QLabel *heading() const { return m_heading; }
    BusyButton *revealButton() const { return m_revealButton; }
    QWidget *wordsPanel() const { return m_wordsPanel; }
    // The chips shown, as "<position> <word>".
    QStringList chipTexts() const;

protected:
    void changeEvent(QEvent *) override;
    void hideEvent(QHideEvent *) override;

private:
    static QCoro::Task<void> runReveal(QPointer<SeedPhraseRow> self);
    void rebuildChips();
    void setVerifying(bool verifying);
    void updateView();
    void restyle();
    void retranslate();

    QString m_phrase;
    QStringList m_words;
    bool m_revealed = false;
    bool m_asking = false;
    bool m_verifying = false;
    FocusHold m_revealFocus;
    std::unique_ptr<TimerHandle> m_hideTimer;

    QLabel *m_heading;
    QLabel *m_warning;
    BusyButton *m_revealButton;
    QWidget *m_wordsPanel;
    QWidget *m_chips;
    QLabel *m_never;
};

} // namespace item_detail

} // namespace corvane
