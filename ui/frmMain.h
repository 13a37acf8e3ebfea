#pragma once

#include <QIcon>
#include <QMainWindow>
#include <QPixmap>
#include <QPointer>
#include <QTimer>
#include <array>
#include <cstdint>

#include "app/StatusSink.h"
#include "cycle/cTaskTimer.h"
#include "ui/frmFeedStatus.h"

class QAction;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QPushButton;
class QTreeWidget;
class cSysTray;

// The program's one permanent window: a small status window that lives minimised in the
// notification area, shows what the download cycle does (character, step, history, wallet
// balances, a running light, the status bar), offers pause/continue, the options, the storage
// locations and the about box, and hosts the cycle's three timers. It is the status sink of a
// run with a window; it talks to a running cycle only through RunState.
class frmMain : public QMainWindow, public StatusSink {
    Q_OBJECT
public:
    static constexpr int kHistoryLimit = 32767;
    static constexpr int kLEDCount = 15;
    static constexpr int kTrayIconID = 1;

    // Loads the window: restores its position, and prepares the tray icon.
    explicit frmMain(QWidget* parent = nullptr);
    ~frmMain() override;

    // The wallet list's four columns, no rows. Run once before the window is shown.
    void SetupWalletList();
    // The window is designed without a minimise button and gets one when the start is done.
    void SetMinimizeBox();

    // StatusSink: what the cycle shows.
    void StatusMsg(const QString& text, bool beep) override;
    void ShowStep(const QString& apiText, const QString& charText) override;
    void AddHistory(const QString& text) override;
    void SetWalletRow(int position, const QString& charText, WalletSide side,
                      std::optional<Money> amount) override;
    void SetRunControls(bool running) override;

    // The menu commands and the tray actions.
    void ExitCommand();
    void Restore();
    void ShowOptions();
    // Extras -> "Add character (EVE SSO) ...": a login in the browser, while paused.
    void AddEsiCharacter();
    // Extras -> "Feed status": the feed status table in a window of its own that stays open
    // beside the cycle (opened once, raised when asked again).
    void ShowFeedStatus();
    void ShowLocations();
    void ShowAbout();
    void SetTrayMode(bool on);

    std::int32_t DownloadCount() const { return m_task.Cycle().DownloadCount(); }
    bool ActivateSysTray() const { return m_activateSysTray; }
    cSysTray* SysTray() const { return m_sysTray; }
    // False once the window has been unloaded (closed for good).
    bool IsLoaded() const { return m_loaded; }
    cTaskTimer& TaskTimer() { return m_task; }

    // What the window shows, for its tests.
    QListWidget* historyList() const { return m_history; }
    QTreeWidget* walletList() const { return m_wallet; }
    QPushButton* actionButton() const { return m_action; }
    QString statusPanel(int panel) const;
    QString characterText() const;
    QString apiText() const;
    int LEDPosition() const { return m_ledPosition; }
    bool LEDOn(int index) const;
    bool LEDTimerActive() const { return m_timLED.isActive(); }
    bool StatusTimerActive() const { return m_timMain.isActive(); }
    QAction* extrasMenuAction() const;
    // The Extras commands that need a paused program (options, EVE SSO login), and the feed
    // status, which is there at any time.
    QList<QAction*> pausedOnlyActions() const { return m_pausedOnly; }
    QAction* feedStatusAction() const { return m_feedStatusAction; }
    frmFeedStatus* feedStatusWindow() const { return m_feedStatus; }

    // The running light's tick (timLED).
    void LEDTick();

signals:
    // The window was unloaded: the program ends.
    void unloaded();

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void buildControls();
    void buildMenus();
    void onAction();
    void onStatusTimer();
    void firstActivation();
    void onTrayRightClick();
    void unload();
    bool isMinimised() const;
    void repaintUnlessMinimised(QWidget* widget);
    void savePosition();

    cTaskTimer m_task;  // timTask
    QTimer m_timLED;
    QTimer m_timMain;

    QGroupBox* m_frame = nullptr;
    QLineEdit* m_char = nullptr;
    QLineEdit* m_api = nullptr;
    QListWidget* m_history = nullptr;
    QTreeWidget* m_wallet = nullptr;
    std::array<QLabel*, kLEDCount> m_leds{};
    QPushButton* m_action = nullptr;
    QLabel* m_statusPanel1 = nullptr;
    QLabel* m_statusPanel2 = nullptr;
    QMenu* m_extras = nullptr;
    QList<QAction*> m_pausedOnly;
    QAction* m_feedStatusAction = nullptr;
    QPointer<frmFeedStatus> m_feedStatus;
    QMenu* m_trayMenu = nullptr;
    QPixmap m_ledOff;  // ilsMain image 1
    QPixmap m_ledOn;   // ilsMain image 2

    bool m_activateSysTray = false;
    QIcon m_sysTrayIcon;
    cSysTray* m_sysTray = nullptr;

    int m_ledPosition = 0;
    int m_ledDirection = 0;
    bool m_activated = false;
    bool m_exitFromCycle = false;   // the exit command runs from a cycle's end handling
    bool m_exitAfterCycle = false;  // an exit waits for the cycle below it to unwind
    bool m_loaded = true;
};
