#pragma once

#include <QDialog>
#include <QTimer>

class QLabel;
class QTableWidget;

// The feed status table, as `foxfetch --Status` prints it: per character and feed the last
// attempt and success, the rows stored, the next due time and the last error. It stays open
// beside the running cycle and reads the table again while it is visible (every few seconds,
// and when the main window hears of a finished step); a database without the table shows the
// line that names the upgrade instead.
class frmFeedStatus final : public QDialog {
    Q_OBJECT

public:
    // How often a visible window reads the table again.
    static constexpr int kRefreshMs = 5000;

    explicit frmFeedStatus(QWidget* parent = nullptr);

    // Reads the table of the program's database and shows it, or the message. Does nothing while
    // the connection is inside a transaction (a step of the cycle is storing its rows).
    void Refresh();

    QTableWidget* table() const { return m_table; }
    // The line shown instead of the table (empty while the table shows).
    QString message() const;
    bool RefreshTimerActive() const { return m_timer.isActive(); }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QTableWidget* m_table = nullptr;
    QLabel* m_message = nullptr;
    QTimer m_timer;
};
