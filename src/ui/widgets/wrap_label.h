#pragma once
// Texts that break anywhere when a word does not fit, so that a name without spaces (an
// imported item named after a 40-character host), a 64-character value or a long German word
// never widens its pane past the window and pushes the controls beside it out of view.
//
// - wrappedLines(): the lines of a text at a width, at most a number of them, the last one cut
//   with an ellipsis when text is left over (the secret row draws its value with it).
// - WrapLabel: a QLabel for plain text that wraps at word boundaries, or anywhere inside a word
//   that is wider than the line. Everything else is QLabel's: text(), font, palette, tone,
//   accessibility (a screen reader reads the whole text).
// - WrappedValue: the same breaking for a value the user may select and copy by hand (the
//   generator's output); read-only, no frame, as high as its lines.
//
// QLabel itself cannot do this: with word wrap on it lays plain and selectable text out by
// word boundaries only, and resets its document's wrap mode on every layout.

#include <QFont>
#include <QLabel>
#include <QString>
#include <QTextEdit>
#include <vector>

namespace corvane {

// The lines of `text` in `font` at `width`: explicit line breaks, then wrapping at word
// boundaries or anywhere; at most `maxLines` (0: no limit), the last one elided when text is
// left over.
std::vector<QString> wrappedLines(const QString &text, const QFont &font, int maxLines, int width);

class WrapLabel : public QLabel {
public:
    explicit WrapLabel(QWidget *parent = nullptr);
    explicit WrapLabel(const QString &text, QWidget *parent = nullptr);

    // The text as it is drawn at the current width, one entry per line.
    std::vector<QString> shownLines() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *) override;

private:
    int lineHeight() const;
    // The lines at `width` (of the contents), laid out again only when the width, the text
    // or the font changed: layout asks for heights and every repaint for the lines.
    const std::vector<QString> &linesAt(int width) const;

    struct Lines {
        QString text;
        QFont font;
        int width = -1;
        std::vector<QString> lines;
    };
    mutable Lines m_lines;
};

class WrappedValue : public QTextEdit {
public:
    explicit WrappedValue(QWidget *parent = nullptr);

    // Replaces the text (plain), centred or aligned as set with setAlignment().
    void setValue(const QString &text);
    QString value() const { return toPlainText(); }
    void setValueAlignment(Qt::Alignment alignment);
    // The number of lines the value takes at the current width.
    int lineCount() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *) override;
    void changeEvent(QEvent *) override;

private:
    void fit();
    Qt::Alignment m_alignment = Qt::AlignLeft;
    // The height last measured for another width than the widget's own (the layout asks
    // again and again while it settles); dropped when the value, font or alignment change.
    mutable int m_probeWidth = -1;
    mutable int m_probeHeight = 0;
};

} // namespace corvane
