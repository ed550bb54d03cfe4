#pragma once
// Copying a secret from a widget: through the model of the widget's window (which clears the
// clipboard after its time), confirmed in the window's message area.

#include "core/base/task.h"
#include <QPointer>
#include <QString>
#include <QWidget>
#include <chrono>
#include <cstdint>

namespace corvane {

// How long the confirmation stays, given the clipboard time in seconds.
using ConfirmationTime = std::chrono::milliseconds (*)(std::int64_t clipboardSeconds);

// Copies `value` and shows "copied" with the clipboard time for `confirmationTime`, or for the
// message area's usual time when it is null. Nothing happens for an empty value or a source
// already gone; a failure is logged and confirms nothing. The confirmation goes to the message
// area looked up before the copy, which outlives the source.
QCoro::Task<void> copySecretAndConfirm(QPointer<QWidget> source, QString value, ConfirmationTime confirmationTime = nullptr);

} // namespace corvane
