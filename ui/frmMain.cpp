/*
 * Builds and runs the program's main status window: fixed-size controls laid out in twips, menus,
 * a tray menu, and three timers (the task timer, a one-second running light and a five-second
 * status-bar reset). The download cycle reaches the window through the StatusSink methods, and
 * through the shared RunState, whose Request and Activity fields pause, continue and end it.
 * Closing is guarded in layers: ExitCommand pauses and waits for an idle cycle, closeEvent refuses
 * while a cycle is still on the call stack, and the task's cycle-end handler retries the exit
 * afterwards. unload then takes down the tray icon, detaches the status sink, shuts the
 * application down and emits unloaded.
 */
#include "ui/frmMain.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QCursor>
#include <QDir>
#include <QEventLoop>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QMenuBar>
#include <QPainter>
#include <QPushButton>
#include <QStatusBar>
#include <QTreeWidget>

#include "app/Clock.h"
#include "app/RunState.h"
#include "app/UiPump.h"
#include "app/cAppLog.h"
#include "app/cCmdLine.h"
#include "app/config/cApplication.h"
#include "app/modGlobal.h"
#include "start/modAppStart.h"
#include "ui/Twips.h"
#include "ui/cSysTray.h"
#include "ui/cWindowPosition.h"
#include "ui/frmAbout.h"
#include "ui/frmEsiLogin.h"
#include "ui/frmLocations.h"
#include "ui/frmOptions.h"
#include "ui/modListViewAdjustColumnWidth.h"

namespace {

// onAction and ExitCommand compare the action button's text with these two captions to tell
// whether the cycle is running, so the captions set in SetRunControls must stay equal to them.
const QString kPause = QStringLiteral("&Pause");
const QString kContinue = QStringLiteral("&Continue");
const QString kIdle = QStringLiteral("Idle ...");
const QString kUpdateAttempts = QStringLiteral("Update attempts: ");
const QString kNotAvailable = QStringLiteral("n/a");

// Floor for the restored height and width, handed to cWindowPosition::Load in the constructor.
constexpr int kMinHeight = 8310;
constexpr int kMinWidth = 7785;

// Column indexes of the wallet list; SetWalletRow finds rows by the text in ColumnID.
enum WalletColumn { ColumnID = 0, ColumnCharacter = 1, ColumnPersonal = 2, ColumnCorporation = 3 };

// A label sized to its text at a twip position.
QLabel* label(QWidget* parent, const QString& text, int left, int top) {
    auto* result = new QLabel(text, parent);
    result->move(TwipsToPixels(left), TwipsToPixels(top));
    // Sizing happens after the move, so the label keeps its twip position and only takes the width
    // and height its text needs.
    result->adjustSize();
    return result;
}

QLineEdit* readOnlyText(QWidget* parent, const QRect& geometry) {
    // Every read-only field starts with the idle text until ShowStep replaces it.
    auto* result = new QLineEdit(kIdle, parent);
    result->setReadOnly(true);
    result->setGeometry(geometry);
    return result;
}

// "#,##0.00" in the locale's separators, rounded half away from zero from the exact amount.
QString formatBalance(Money amount) {
    const std::int64_t raw = amount.raw();
    const std::int64_t magnitude = raw < 0 ? -raw : raw;
    // Rounds on the magnitude, so the sign cannot change the direction of rounding: raw 123456
    // gives (123456 + 50) / 100 = 1235 cents, shown as 12.35 with the locale's separators.
    const std::int64_t cents = (magnitude + 50) / 100;
    QLocale locale;
    // Clears only the omit flag, so the thousands separator is always written whatever the default
    // options are.
    locale.setNumberOptions(locale.numberOptions() & ~QLocale::OmitGroupSeparator);
    QString text = locale.toString(static_cast<qlonglong>(cents / 100)) + locale.decimalPoint() +
                   QStringLiteral("%1").arg(cents % 100, 2, 10, QLatin1Char('0'));
    // An amount that rounds to zero shows no minus sign: raw -40 gives (40 + 50) / 100 = 0 cents,
    // shown as 0.00.
    if (raw < 0 && cents != 0) {
        text.prepend(locale.negativeSign());
    }
    return text;
}

// The program's icon: a fox-coloured badge with an "F".
QIcon programIcon() {
    QIcon icon;
    // One pixmap per common icon size, so the platform can pick a drawn size rather than scaling
    // one image.
    for (const int size : {16, 24, 32, 48, 64}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setBrush(QColor(0xE0, 0x6C, 0x1F));
        painter.setPen(Qt::NoPen);
        painter.drawRoundedRect(QRectF(0, 0, size, size), size / 5.0, size / 5.0);
        QFont font = painter.font();
        font.setBold(true);
        // The letter takes three quarters of the badge, for example 12 pixels on the 16-pixel
        // image, with corners rounded by a fifth of the size.
        font.setPixelSize(size * 3 / 4);
        painter.setFont(font);
        painter.setPen(Qt::white);
        painter.drawText(QRect(0, 0, size, size), Qt::AlignCenter, QStringLiteral("F"));
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

// One light of the running light, off or on.
QPixmap ledImage(bool on, int size) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QColor(0x40, 0x40, 0x40));
    painter.setBrush(on ? QColor(0x30, 0xD0, 0x30) : QColor(0x20, 0x50, 0x20));
    // Inset by one pixel so the outline pen is not clipped at the pixmap's edges.
    painter.drawEllipse(QRectF(1, 1, size - 2, size - 2));
    return pixmap;
}

// Waits `ms` while the event loop keeps running, then gives it one more turn: the window stays
// responsive and the running cycle below can reach its next test.
void waitWithEvents(int ms) {
    // A local loop quits by the single-shot timer, whose context is the loop, so the timer cannot
    // fire into a destroyed loop.
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
    DoEvents();
}

}  // namespace

frmMain::frmMain(QWidget* parent) : QMainWindow(parent) {
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(QStringLiteral("Ledgerfox Auto Data Downloader"));
    setWindowIcon(programIcon());
    // A fixed dialog frame without a maximise button; the minimise button comes with the start.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    buildControls();
    buildMenus();

    m_timLED.setInterval(1000);
    m_timMain.setInterval(5000);
    // The status timer is restarted by each StatusMsg and stops itself in onStatusTimer, so it
    // behaves as a five-second one-shot.
    connect(&m_timLED, &QTimer::timeout, this, &frmMain::LEDTick);
    connect(&m_timMain, &QTimer::timeout, this, &frmMain::onStatusTimer);
    // The flag marks the exit as coming from the cycle's own end handling, so closeEvent does not
    // count that cycle as one still below it on the stack; it is cleared again once ExitCommand
    // returns.
    m_task.setExitCommand([this] {
        m_exitFromCycle = true;
        ExitCommand();
        m_exitFromCycle = false;
    });
    // The deferred call runs ExitCommand only after the cycle has returned to the event loop, when
    // closeEvent no longer finds it running.
    m_task.setCycleEndHandler([this] {
        if (m_exitAfterCycle) {
            m_exitAfterCycle = false;
            QTimer::singleShot(0, this, &frmMain::ExitCommand);
        }
    });

    // The size is fixed before the saved position is applied, so the window keeps its designed
    // size.
    setFixedSize(sizeHint());

    // The load handler.
    cWindowPosition position;
    position.setRegistryKey(cWindowPosition::DefaultRegistryKey());
    position.Load(this, kMinHeight, kMinWidth);
    DoEvents();
    m_activateSysTray = true;  // the window always uses the notification area
    // Must follow the flag above: SetTrayMode does nothing while m_activateSysTray is false.
    SetTrayMode(true);
}

frmMain::~frmMain() {
    // A window destroyed without its unload still takes its icon out of the notification area,
    // without giving the event loop a turn in the middle of its destruction.
    delete m_sysTray;
    m_sysTray = nullptr;
    // Only detaches the sink when it is this window, so a sink installed elsewhere stays in place.
    if (&StatusSink::current() == this) {
        StatusSink::install(nullptr);
    }
}

void frmMain::buildControls() {
    auto* client = new QWidget(this);
    // The client area and every control below use twip coordinates converted to pixels, matching
    // the design grid of the window.
    client->setFixedSize(TwipsToPixels(7695), TwipsToPixels(7335));
    setCentralWidget(client);

    m_frame = new QGroupBox(QStringLiteral("Status"), client);
    m_frame->setGeometry(TwipsRect(120, 120, 7455, 7095));

    label(m_frame, QStringLiteral("Current Character:"), 240, 360);
    m_char = readOnlyText(m_frame, TwipsRect(240, 600, 6975, 285));
    label(m_frame, QStringLiteral("Current API:"), 240, 960);
    m_api = readOnlyText(m_frame, TwipsRect(240, 1200, 6975, 285));
    label(m_frame, QStringLiteral("History:"), 240, 1680);
    m_history = new QListWidget(m_frame);
    m_history->setGeometry(TwipsRect(240, 1920, 6975, 2400));
    m_history->setUniformItemSizes(true);
    label(m_frame, QStringLiteral("Wallet stats:"), 240, 4440);
    m_wallet = new QTreeWidget(m_frame);
    m_wallet->setGeometry(TwipsRect(240, 4680, 6975, 1695));
    m_wallet->setRootIsDecorated(false);
    m_wallet->setItemsExpandable(false);
    m_wallet->setUniformRowHeights(true);
    m_wallet->setSelectionMode(QAbstractItemView::SingleSelection);

    const int ledSize = TwipsToPixels(255);
    m_ledOff = ledImage(false, ledSize);
    m_ledOn = ledImage(true, ledSize);
    // The lights sit 360 twips apart in one row; all start dark, and LEDTick lights one at a time.
    for (int i = 0; i < kLEDCount; ++i) {
        auto* led = new QLabel(m_frame);
        led->setGeometry(TwipsRect(240 + 360 * i, 6480, 255, 255));
        led->setScaledContents(true);
        led->setPixmap(m_ledOff);
        m_leds[static_cast<std::size_t>(i)] = led;
    }

    m_action = new QPushButton(kPause, m_frame);
    m_action->setGeometry(TwipsRect(5880, 6480, 1335, 375));
    connect(m_action, &QPushButton::clicked, this, &frmMain::onAction);
    // The action button takes the first focus, so Enter presses it as well as Esc.
    m_action->setFocus();

    m_statusPanel1 = new QLabel(this);
    m_statusPanel2 = new QLabel(kUpdateAttempts + QStringLiteral("0"), this);
    m_statusPanel2->setContentsMargins(0, 0, 6, 0);
    statusBar()->setSizeGripEnabled(false);
    // Panel 1 stretches to take the free width; panel 2 is permanent and stays at the right edge.
    statusBar()->addWidget(m_statusPanel1, 1);
    statusBar()->addPermanentWidget(m_statusPanel2);
}

void frmMain::buildMenus() {
    QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
    file->addAction(QStringLiteral("E&xit"), this, &frmMain::ExitCommand);
    m_extras = menuBar()->addMenu(QStringLiteral("E&xtras"));
    // Only these two actions go into m_pausedOnly; the feed status action is kept apart so
    // SetRunControls never disables it.
    m_pausedOnly << m_extras->addAction(QStringLiteral("&Options"), this, &frmMain::ShowOptions);
    m_pausedOnly << m_extras->addAction(QStringLiteral("Add character (EVE &SSO) ..."), this,
                                        &frmMain::AddEsiCharacter);
    m_extras->addSeparator();
    m_feedStatusAction =
        m_extras->addAction(QStringLiteral("&Feed status"), this, &frmMain::ShowFeedStatus);
    QMenu* help = menuBar()->addMenu(QStringLiteral("&?"));
    help->addAction(QStringLiteral("&Show locations"), this, &frmMain::ShowLocations);
    help->addSeparator();
    help->addAction(QStringLiteral("&About ..."), this, &frmMain::ShowAbout);

    // The tray menu is owned by the window and only popped up from onTrayRightClick.
    m_trayMenu = new QMenu(this);
    m_trayMenu->addAction(QStringLiteral("&Restore window"), this, &frmMain::Restore);
    m_trayMenu->addSeparator();
    m_trayMenu->addAction(QStringLiteral("E&xit"), this, &frmMain::ExitCommand);
}

void frmMain::SetupWalletList() {
    // Clearing removes every row as well, so the list shows headers only until SetWalletRow adds
    // rows again.
    m_wallet->clear();
    m_wallet->setColumnCount(4);
    m_wallet->setHeaderLabels({QStringLiteral("ID"), QStringLiteral("Character"),
                               QStringLiteral("Wallet balance personal"),
                               QStringLiteral("Wallet balance corporation")});
    for (const int column : {ColumnPersonal, ColumnCorporation}) {
        // The header of each money column is right-aligned to match the right-aligned amounts in
        // its rows.
        m_wallet->headerItem()->setTextAlignment(column, Qt::AlignRight | Qt::AlignVCenter);
    }
    m_wallet->setColumnWidth(ColumnID, TwipsToPixels(400));
}

void frmMain::SetMinimizeBox() {
    // Read before the flag change, because setting a window flag hides a visible window.
    const bool visible = isVisible();
    setWindowFlag(Qt::WindowMinimizeButtonHint, true);
    if (visible) {
        show();
    }
}

// --- What the cycle shows ---------------------------------------------------------------

void frmMain::StatusMsg(const QString& text, bool beep) {
    // A minimised window keeps its old text and does not beep or start the clearing timer.
    if (isMinimised()) {
        return;
    }
    m_statusPanel1->setText(text);
    if (beep) {
        QApplication::beep();
    }
    // Restarting on each message keeps the latest text for a full five seconds before
    // onStatusTimer clears it.
    m_timMain.start();
}

void frmMain::ShowStep(const QString& apiText, const QString& charText) {
    m_api->setText(apiText);
    m_char->setText(charText);
}

void frmMain::AddHistory(const QString& text) {
    // The oldest entries are at the bottom, so removing from the end keeps at most kHistoryLimit
    // entries, the newest first.
    while (m_history->count() >= kHistoryLimit) {
        delete m_history->takeItem(m_history->count() - 1);
    }
    m_history->insertItem(0, cAppLog::GeneralDateTime(Now()) + QStringLiteral(", ") + text);
    // A step ended and recorded its feed: an open feed status window shows it.
    if (m_feedStatus && m_feedStatus->isVisible()) {
        m_feedStatus->Refresh();
    }
    repaintUnlessMinimised(this);
    // Gives the event loop a turn so the history is drawn while the cycle keeps running.
    DoEvents();
}

void frmMain::SetWalletRow(int position, const QString& charText, WalletSide side,
                           std::optional<Money> amount) {
    // Rows are found by the position in their first column, so a virtual character the cycle
    // skips leaves no gap that would shift later characters onto the wrong row.
    const QString key = QString::number(position);
    QTreeWidgetItem* row = nullptr;
    int insertAt = m_wallet->topLevelItemCount();
    // Rows are kept in ascending numeric order of their ID text; the scan stops at a match or at
    // the first larger position. With rows 1 and 4, position 3 finds "4" > 3 and is inserted at
    // index 1; position 5 falls through to the end.
    for (int i = 0; i < m_wallet->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = m_wallet->topLevelItem(i);
        if (item->text(ColumnID) == key) {
            row = item;
            break;
        }
        if (item->text(ColumnID).toInt() > position) {
            insertAt = i;
            break;
        }
    }
    if (!row) {
        // A new row shows n/a on both sides; each call fills in only the side it names.
        row = new QTreeWidgetItem({key, charText, kNotAvailable, kNotAvailable});
        for (const int column : {ColumnPersonal, ColumnCorporation}) {
            row->setTextAlignment(column, Qt::AlignRight | Qt::AlignVCenter);
        }
        m_wallet->insertTopLevelItem(insertAt, row);
    }
    const int column = side == Personal ? ColumnPersonal : ColumnCorporation;
    // An empty amount puts n/a back, so a failed fetch does not leave an old balance standing.
    row->setText(column, amount ? formatBalance(*amount) : kNotAvailable);
    modListViewAdjustColumnWidth::AdjustColumnWidth(m_wallet);
}

void frmMain::SetRunControls(bool running) {
    // The task timer gets the running state first; the light and the menus follow.
    m_task.SetRunControls(running);
    if (running) {
        m_timLED.start();
    } else {
        m_timLED.stop();
    }
    // The options and the login need a paused program; the feed status is there at any time.
    for (QAction* action : m_pausedOnly) {
        action->setEnabled(!running);
    }
    m_action->setText(running ? kPause : kContinue);
    DoEvents();
}

// --- Timers -------------------------------------------------------------------------------

void frmMain::LEDTick() {
    // Direction 0 appears only before the first tick; it becomes 1 so the flip below has a sign to
    // invert.
    if (m_ledDirection == 0) {
        m_ledDirection = 1;
    }
    // The direction flips at either end before the step, so the light bounces between index 0 and
    // kLEDCount - 1: at position 14 moving up, it turns and the next light is 13.
    if (m_ledPosition == 0 || m_ledPosition == kLEDCount - 1) {
        m_ledDirection = -m_ledDirection;
    }
    m_ledPosition += m_ledDirection;
    if (m_ledPosition < 0) {
        m_ledPosition = 1;
    }
    QLabel* lit = m_leds[static_cast<std::size_t>(m_ledPosition)];
    lit->setPixmap(m_ledOn);
    repaintUnlessMinimised(lit);
    // Position minus direction is the light that was lit on the previous tick; the range check
    // keeps the index inside the array.
    const int previous = m_ledPosition - m_ledDirection;
    if (previous >= 0 && previous < kLEDCount) {
        QLabel* dark = m_leds[static_cast<std::size_t>(previous)];
        dark->setPixmap(m_ledOff);
        repaintUnlessMinimised(dark);
    }
    // Any request past Pause stops the cycle's controls and this timer from inside the tick
    // itself.
    if (RunState.Request > RunStateRecord::Pause) {
        m_task.SetRunControls(false);
        m_timLED.stop();
    }
}

bool frmMain::LEDOn(int index) const {
    const QLabel* led = m_leds.at(static_cast<std::size_t>(index));
    // Equal cache keys mean the label shows the very on-image, so the state is read from what is
    // displayed.
    return led->pixmap().cacheKey() == m_ledOn.cacheKey();
}

void frmMain::onStatusTimer() {
    m_statusPanel1->clear();
    repaintUnlessMinimised(statusBar());
    m_statusPanel2->setText(kUpdateAttempts + QString::number(DownloadCount()));
    // Stopping here makes the timer a one-shot that only the next StatusMsg starts again.
    m_timMain.stop();
}

// --- Commands -----------------------------------------------------------------------------

void frmMain::onAction() {
    // The caption decides the direction: Pause requests the pause before the controls change, and
    // Continue marks the cycle idle before requesting the run.
    if (m_action->text() == kPause) {
        RunState.Request = RunStateRecord::Pause;
        SetRunControls(false);
        RunState.Activity = RunStateRecord::Idle;
    } else {
        RunState.Activity = RunStateRecord::Idle;
        RunState.Request = RunStateRecord::Run;
        SetRunControls(true);
        DoEvents();
    }
}

void frmMain::keyPressEvent(QKeyEvent* event) {
    // The action button is the window's cancel button: Esc presses it.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        m_action->click();
        event->accept();
        return;
    }
    QMainWindow::keyPressEvent(event);
}

void frmMain::ExitCommand() {
    // After unload the commands of the menus and the tray do nothing.
    if (!m_loaded) {
        return;
    }
    if (m_action->text() == kPause) {
        // Pausing first, then waiting in 100 ms steps with the event loop turning until the cycle
        // reports Idle.
        m_action->click();
        while (RunState.Activity != RunStateRecord::Idle) {
            waitWithEvents(100);
        }
    } else if (RunState.Activity != RunStateRecord::Idle) {
        return;
    }
    DoEvents();
    // close() runs closeEvent, which refuses while a cycle is below; the flag then lets the
    // cycle's end handler retry the exit.
    if (!close() && m_task.CycleRunning() && !m_exitFromCycle) {
        // A cycle below us on the call stack refused the close; it stops at its next test, and
        // the exit completes once it has unwound.
        m_exitAfterCycle = true;
    }
}

void frmMain::Restore() {
    if (isMinimised()) {
        // Clears only the minimised bit and shows the window again, since changeEvent may have
        // hidden it while it lived in the tray.
        setWindowState(windowState() & ~Qt::WindowMinimized);
        show();
        repaintUnlessMinimised(statusBar());
    }
}

void frmMain::ShowOptions() {
    frmOptions dialog(this);
    dialog.FillUpdateKinds();
    dialog.FillCharList();
    // The dialog is placed only in its normal state: centred across, with the left edge not below
    // 0, and at 1/2.5 of the height difference from the top, so a 600-pixel window and a 350-pixel
    // dialog give 100 pixels, above centre.
    if (!(dialog.windowState() & (Qt::WindowMinimized | Qt::WindowMaximized))) {
        const QRect main = frameGeometry();
        const QSize size = dialog.frameGeometry().size();
        const int left = std::max(0, main.left() + (main.width() - size.width()) / 2);
        const int top = main.top() + static_cast<int>((main.height() - size.height()) / 2.5);
        dialog.move(left, top);
    }
    dialog.exec();
}

void frmMain::AddEsiCharacter() {
    frmEsiLogin dialog(this);
    dialog.Start();
    dialog.exec();
    // The wallet list is reset only when the login stored a character.
    if (dialog.Stored()) {
        SetupWalletList();
    }
}

void frmMain::ShowFeedStatus() {
    // The QPointer becomes null once the window deletes itself on close, so the next call builds a
    // new one.
    if (!m_feedStatus) {
        m_feedStatus = new frmFeedStatus(this);
        m_feedStatus->setAttribute(Qt::WA_DeleteOnClose);
    }
    m_feedStatus->show();
    m_feedStatus->raise();
    m_feedStatus->activateWindow();
}

void frmMain::ShowLocations() {
    frmLocations locations(this);
    QString programFolder = QDir::toNativeSeparators(QCoreApplication::applicationDirPath());
    // The program folder always ends with one separator; the other rows show the configured values
    // as they are.
    if (!programFolder.endsWith(QDir::separator())) {
        programFolder += QDir::separator();
    }
    locations.SetLocation(0, programFolder);
    if (Application) {
        locations.SetLocation(1, Application->LogPath());
        // Path and file name are joined without a separator, so the database path is expected to
        // end with one.
        locations.SetLocation(2, Application->DatabasePath() + Application->DBFileName());
        locations.SetLocation(3, Application->INIFile());
    }
    locations.exec();
}

void frmMain::ShowAbout() {
    frmAbout about(this);
    about.exec();
}

// --- The notification area ------------------------------------------------------------------

void frmMain::SetTrayMode(bool on) {
    if (!m_activateSysTray) {
        return;
    }
    if (on) {
        m_sysTrayIcon = windowIcon();
        // The tray object is created once and only with a non-null icon; the icon itself goes into
        // the notification area only when changeEvent sees the window minimised.
        if (!m_sysTrayIcon.isNull() && !m_sysTray) {
            m_sysTray = new cSysTray(this);
            m_sysTray->setFormType(0);
            m_sysTray->setST_OwnerForm(this);
            connect(m_sysTray, &cSysTray::LeftClick, this, &frmMain::Restore);
            connect(m_sysTray, &cSysTray::RightClick, this, &frmMain::onTrayRightClick);
        }
        return;
    }
    if (m_sysTray) {
        m_sysTray->ST_DeleteIcon(kTrayIconID);
        // The event loop gets a turn after the icon is removed and before the object is deleted.
        DoEvents();
        delete m_sysTray;
        m_sysTray = nullptr;
    }
    m_sysTrayIcon = QIcon();
}

void frmMain::onTrayRightClick() {
    m_trayMenu->popup(QCursor::pos());
}

void frmMain::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    // Only state changes matter, and only when a tray object exists.
    if (event->type() != QEvent::WindowStateChange || !m_activateSysTray || !m_sysTray) {
        return;
    }
    if (isMinimised()) {
        // Only an icon that is really in the notification area may replace the window; without
        // one the window stays an ordinary minimised window the user can reach.
        if (m_sysTray->ST_CreateIcon(kTrayIconID, m_sysTrayIcon, QStringLiteral("Foxfetch"))) {
            // Hiding is deferred until the state change has finished, and skipped if the window
            // was restored in the meantime.
            QTimer::singleShot(0, this, [this] {
                if (isMinimised()) {
                    hide();
                }
            });
        }
    } else {
        // Any change that leaves the window not minimised takes the icon out again.
        m_sysTray->ST_DeleteIcon(kTrayIconID);
    }
}

void frmMain::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // Only the first show schedules the activation; later restores skip it.
    if (!m_activated) {
        m_activated = true;
        QTimer::singleShot(0, this, &frmMain::firstActivation);
    }
}

void frmMain::firstActivation() {
    // Without a command line both defaults apply: the window minimises and the task timer is
    // started.
    if (!CmdLine || !CmdLine->IsSwitchOn(QStringLiteral("NoMinimize"))) {
        showMinimized();
    }
    if (!CmdLine || !CmdLine->IsSwitchOn(QStringLiteral("NoAutostart"))) {
        m_task.Tick();
    }
}

// --- Closing ------------------------------------------------------------------------------

void frmMain::closeEvent(QCloseEvent* event) {
    // The position is saved before anything else, including on a close that is then refused.
    savePosition();
    m_task.SetRunControls(false);
    DoEvents();
    RunState.Request = RunStateRecord::Exit;
    DoEvents();
    // The exit request is set before this tick so the task timer stays off.
    m_task.Tick();  // with the exit request: no cycle starts, the task timer stays off
    m_timMain.stop();
    DoEvents();
    if (isMinimised()) {
        // A minimised or hidden window is brought back while the close goes on.
        setWindowState(windowState() & ~Qt::WindowMinimized);
        show();
    }
    // A cycle below us on the call stack stops at its next test and ends through its end
    // handling; the window stays until then. A cycle that paused but is still suspended in a
    // message-processing point counts too: unloading now would pull the characters from under
    // it. Only the exit command of a cycle's own end handling closes with the cycle on the stack.
    const bool cycleBelow =
        (RunState.Activity == RunStateRecord::Busy && RunState.stopRequested()) ||
        (m_task.CycleRunning() && !m_exitFromCycle);
    if (cycleBelow) {
        event->ignore();
        return;
    }
    // Waits at least once, in 200 ms steps, until the cycle reports Idle.
    do {
        waitWithEvents(200);
    } while (RunState.Activity != RunStateRecord::Idle);
    event->accept();
    // Runs only after the close is accepted; unload sets m_loaded to false so a second call does
    // nothing.
    unload();
}

void frmMain::savePosition() {
    cWindowPosition position;
    position.setRegistryKey(cWindowPosition::DefaultRegistryKey());
    position.Save(this);
}

void frmMain::unload() {
    if (!m_loaded) {
        return;
    }
    m_loaded = false;
    // SetTrayMode(false) removes and deletes the tray object here, so the destructor later finds
    // nothing to delete.
    SetTrayMode(false);
    m_timMain.stop();
    m_task.SetRunControls(false);
    m_timLED.stop();
    if (&StatusSink::current() == this) {
        StatusSink::install(nullptr);
    }
    DoEvents();
    // Shutdown runs before the signal, so receivers of unloaded see the application already shut
    // down.
    modApp::Shutdown();
    emit unloaded();
}

// --- Helpers ------------------------------------------------------------------------------

bool frmMain::isMinimised() const {
    return windowState() & Qt::WindowMinimized;
}

void frmMain::repaintUnlessMinimised(QWidget* widget) {
    if (!isMinimised()) {
        // update() schedules a repaint on the next event-loop turn rather than painting at once.
        widget->update();
    }
}

QString frmMain::statusPanel(int panel) const {
    // Any panel number other than 1 returns panel 2.
    return panel == 1 ? m_statusPanel1->text() : m_statusPanel2->text();
}

QString frmMain::characterText() const {
    return m_char->text();
}

QString frmMain::apiText() const {
    return m_api->text();
}

QAction* frmMain::extrasMenuAction() const {
    return m_extras->menuAction();
}
