#pragma once
// The pages of the screenshot tool: each builds one sample of a component or screen in the
// theme in force. Screens add an entry to gallery.cpp when they exist.

#include <QString>
#include <QWidget>
#include <functional>
#include <vector>

namespace corvane::screenshots {

struct Sample {
    QString name;                           // file name stem: "<name>-light.png"
    std::function<QWidget *()> build;       // a new top-level widget, sized
    // Runs once the sample is shown (focus, presented dialogs), before it is grabbed.
    std::function<void(QWidget *)> prepare;
    // The language the sample is built and shown in ("de"); empty: English.
    QString language = {};
};

std::vector<Sample> gallery();

} // namespace corvane::screenshots
