#pragma once

#include "platform/MessageBox.h"

// Message boxes as dialogs, for runs with a window.
class frmMessageBox final : public MessagePresenter {
public:
    void present(MessageKind kind, const QString& text, const QString& title) override;
};
