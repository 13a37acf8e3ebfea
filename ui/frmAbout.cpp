/*
 * Builds a fixed-size about dialog from absolute twip positions, then fills each label in its own
 * step: the caption and title from the application title, the version from the application's
 * version text, the description and notices from fixed text, and the icon from the owning window.
 * The constructor runs buildLayout first because every fill step writes into labels that it
 * creates. An event filter on the icon label catches a left-button release with only Ctrl held and
 * shows the credits box, consuming that release. OK, Enter and Esc all close the dialog.
 */
#include "ui/frmAbout.h"

#include <QCoreApplication>
#include <QGroupBox>
#include <QIcon>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QVersionNumber>

#include "app/modApp.h"
#include "platform/MessageBox.h"
#include "ui/Twips.h"

namespace {

constexpr int kIconPixels = 32;

const char* const kDescriptionNotice =
    "Keeps the Ledgerfox database current with wallet, market and asset data of the EVE API.";
const char* const kNotices =
    "EVE Online is a trademark of CCP hf.\n"
    "Foxfetch is not endorsed by CCP hf.";
const char* const kCredits = "Foxfetch: written and maintained by the Ledgerfox developers.";
const char* const kCreditsTitle = "Progammer's info";

}  // namespace

// The hints ask for a fixed-size dialog whose title bar offers only the system menu and the close
// button.
frmAbout::frmAbout(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint) {
    setObjectName(QStringLiteral("frmAbout"));
    buildLayout();
    setCaption();
    setVersion();
    setDescription();
    setTitle();
    setIcon();
    setNotice();
}

void frmAbout::buildLayout() {
    // The frame below starts at 120 twips and is 5760 wide, so it ends at 5880 and leaves the same
    // 120 margin on the right of the 6000-twip dialog.
    setFixedSize(TwipsToPixels(6000), TwipsToPixels(3480));
    auto* frame = new QGroupBox(this);
    frame->setObjectName(QStringLiteral("fraAbout"));
    frame->setGeometry(TwipsRect(120, 60, 5760, 2160));

    m_icon = new QLabel(frame);
    m_icon->setObjectName(QStringLiteral("picIcon"));
    m_icon->setGeometry(TwipsRect(240, 240, 480, 480));
    // Routes the icon label's events through eventFilter, which is the only way the Ctrl+click on
    // it is seen.
    m_icon->installEventFilter(this);

    m_title = new QLabel(frame);
    m_title->setObjectName(QStringLiteral("lblTitle"));
    m_title->setGeometry(TwipsRect(960, 240, 4560, 300));
    QFont bold = m_title->font();
    bold.setBold(true);
    m_title->setFont(bold);

    m_version = new QLabel(frame);
    m_version->setObjectName(QStringLiteral("lblVersion"));
    m_version->setGeometry(TwipsRect(960, 600, 4560, 255));

    m_description = new QLabel(frame);
    m_description->setObjectName(QStringLiteral("lblDescription"));
    m_description->setWordWrap(true);
    m_description->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_description->setGeometry(TwipsRect(960, 960, 4560, 1080));

    // The notice sits on the dialog, outside the frame: the frame ends at 60 + 2160 = 2220 twips,
    // and the notice starts 120 below it, at 2340.
    m_notice = new QLabel(this);
    m_notice->setObjectName(QStringLiteral("lblNotice"));
    m_notice->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_notice->setGeometry(TwipsRect(240, 2340, 4320, 960));

    m_ok = new QPushButton(QStringLiteral("OK"), this);
    m_ok->setObjectName(QStringLiteral("cmdOK"));
    // 4680 + 1200 = 5880, so the button's right edge lines up with the frame's right edge.
    m_ok->setGeometry(TwipsRect(4680, 2880, 1200, 375));
    // Enter presses OK; Esc (the dialog's cancel) closes as well.
    m_ok->setDefault(true);
    connect(m_ok, &QPushButton::clicked, this, &QDialog::accept);
}

QString frmAbout::VersionText(const QString& applicationVersion) {
    const QVersionNumber version = QVersionNumber::fromString(applicationVersion);
    return QStringLiteral("Version %1.%2.%3")
        .arg(version.majorVersion())
        .arg(version.minorVersion())
        .arg(version.microVersion());
}

void frmAbout::setCaption() {
    setWindowTitle(QStringLiteral("Info about ") + QLatin1String(modApp::kAppTitle));
}

void frmAbout::setVersion() {
    m_version->setText(VersionText(QCoreApplication::applicationVersion()));
}

void frmAbout::setDescription() {
    m_description->setText(QStringLiteral("LFX Auto Data Downloader\n") +
                           QLatin1String(kDescriptionNotice));
}

void frmAbout::setTitle() {
    m_title->setText(QLatin1String(modApp::kAppTitle));
}

void frmAbout::setIcon() {
    // Without a parent, or when the parent's top-level window has no icon, the label stays empty
    // and the dialog keeps its default icon.
    const QWidget* owner = parentWidget() ? parentWidget()->window() : nullptr;
    if (!owner || owner->windowIcon().isNull()) {
        return;
    }
    const QIcon icon = owner->windowIcon();
    m_icon->setPixmap(icon.pixmap(kIconPixels, kIconPixels));
    setWindowIcon(icon);
}

void frmAbout::setNotice() {
    m_notice->setText(QLatin1String(kNotices));
}

bool frmAbout::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_icon && event->type() == QEvent::MouseButtonRelease) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        // The modifiers must equal Ctrl alone, so Ctrl+Shift+click does not count; any other click
        // falls through to QDialog.
        if (mouse->button() == Qt::LeftButton && mouse->modifiers() == Qt::ControlModifier) {
            ShowMessage(MessageKind::Information, QLatin1String(kCredits),
                        QLatin1String(kCreditsTitle));
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}
