/*
 * Shows a message as a modal message box without a parent window, whose icon follows the message
 * kind: information, warning or error.
 */
#include "ui/frmMessageBox.h"

#include <QMessageBox>

void frmMessageBox::present(MessageKind kind, const QString& text, const QString& title) {
    switch (kind) {
        case MessageKind::Information:
            QMessageBox::information(nullptr, title, text);
            break;
        case MessageKind::Warning:
            QMessageBox::warning(nullptr, title, text);
            break;
        case MessageKind::Error:
            QMessageBox::critical(nullptr, title, text);
            break;
    }
}
