#pragma once

#include <QDialog>

class QLabel;
class QProgressBar;

// A caption with a progress bar, for long item-value calculations. It has no close button;
// whoever shows it hides it again. The download cycle never shows it.
class frmProgress final : public QDialog {
    Q_OBJECT

public:
    explicit frmProgress(QWidget* parent = nullptr);

    QLabel* lblCaption() const { return m_caption; }
    QProgressBar* prgProgress() const { return m_progress; }

private:
    QLabel* m_caption = nullptr;
    QProgressBar* m_progress = nullptr;
};
