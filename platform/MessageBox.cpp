/*
 * Each ShowMessage call goes to one process-wide presenter, which starts as a file-local
 * standard-error presenter and can be replaced by install(). The standard-error presenter writes
 * one line and flushes it, so the line is out before the call returns.
 */
#include "platform/MessageBox.h"

#include <cstdio>

namespace {
StdErrMessagePresenter gStdErr;
MessagePresenter* gPresenter = &gStdErr;

const char* kindName(MessageKind kind) {
    switch (kind) {
        case MessageKind::Information:
            return "information";
        case MessageKind::Warning:
            return "warning";
        case MessageKind::Error:
            return "error";
    }
    // This is reached only for a value outside the enum's named cases, such as one made by a cast.
    return "message";
}
}  // namespace

MessagePresenter& MessagePresenter::current() {
    return *gPresenter;
}

void MessagePresenter::install(MessagePresenter* presenter) {
    // Passing nullptr falls back to the default, so current() never dereferences a null pointer.
    gPresenter = presenter ? presenter : &gStdErr;
}

QString StdErrMessagePresenter::format(MessageKind kind, const QString& text,
                                       const QString& title) {
    return title + QStringLiteral(" [") + QLatin1String(kindName(kind)) + QStringLiteral("]: ") +
           text;
}

void StdErrMessagePresenter::present(MessageKind kind, const QString& text, const QString& title) {
    const QByteArray line = format(kind, text, title).toLocal8Bit() + '\n';
    std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stderr);
    std::fflush(stderr);
}

void ShowMessage(MessageKind kind, const QString& text, const QString& title) {
    MessagePresenter::current().present(kind, text, title);
}
