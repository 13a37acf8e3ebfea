/*
 * Builds the modal Options dialog with two tabs: which update kinds to download, and per character
 * whether its personal and corporation data are fetched. FillUpdateKinds and FillCharList must be
 * called after construction to load the current settings from Application; nothing is written back
 * until apply. OK applies and saves the settings, Apply only applies, and Cancel or Esc discards.
 * Character checkboxes are reloaded from the settings whenever the selection changes, and apply
 * writes them for the selected character only.
 */
#include "ui/frmOptions.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QKeySequence>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QShortcut>
#include <QTabWidget>
#include <algorithm>

#include "accounts/cEVEChars.h"
#include "app/cAppLog.h"
#include "app/config/cApplication.h"
#include "app/modGlobal.h"
#include "ui/Twips.h"

namespace {

// Height in twips of each checkbox and label line.
constexpr int kLineHeight = 255;

struct UpdateKind {
    const char* caption;
    int left;
    int top;
};

// Box i stands for UpdateFlag i.
constexpr std::array<UpdateKind, frmOptions::kUpdateKinds> kUpdateKindBoxes{{
    {"Assets", 240, 840},
    {"Wallet transactions", 3000, 840},
    {"Wallet journals", 240, 1200},
    {"Market orders", 3000, 1200},
    {"Conquerable stations", 240, 1560},
    {"RefTypes (API descriptions)", 3000, 1560},
    {"EVE Central prices", 240, 1920},
    {"EVE Marketdata prices", 3000, 1920},
}};

void trace(const char* operation) {
    // Traces only when the application log exists, as "frmOptions:" followed by the operation name
    // and "->".
    if (AppLog) {
        AppLog->WriteTrace(QStringLiteral("frmOptions:") + QLatin1String(operation) +
                           QStringLiteral("->"));
    }
}

}  // namespace

frmOptions::frmOptions(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint) {
    setObjectName(QStringLiteral("frmOptions"));
    setWindowTitle(QStringLiteral("Options"));
    setFixedSize(TwipsToPixels(6150), TwipsToPixels(4920));

    m_tabs = new QTabWidget(this);
    m_tabs->setObjectName(QStringLiteral("tbsOptions"));
    m_tabs->setGeometry(TwipsRect(105, 120, 5895, 4245));
    // The pages are created without a parent; addTab below takes them into the tab widget.
    for (size_t i = 0; i < m_pages.size(); ++i) {
        m_pages[i] = new QWidget;
        m_pages[i]->setObjectName(QStringLiteral("picOptions%1").arg(i));
    }
    buildDownloadPage(m_pages[0]);
    buildCharactersPage(m_pages[1]);
    m_tabs->addTab(m_pages[0], QStringLiteral("Download"));
    m_tabs->tabBar()->setTabData(0, QStringLiteral("Group1"));
    m_tabs->addTab(m_pages[1], QStringLiteral("Characters"));

    m_ok = new QPushButton(QStringLiteral("OK"), this);
    m_ok->setObjectName(QStringLiteral("cmdOK"));
    m_ok->setGeometry(TwipsRect(2490, 4455, 1095, 375));
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_cancel->setObjectName(QStringLiteral("cmdCancel"));
    m_cancel->setGeometry(TwipsRect(3720, 4455, 1095, 375));
    m_apply = new QPushButton(QStringLiteral("Apply"), this);
    m_apply->setObjectName(QStringLiteral("cmdApply"));
    m_apply->setGeometry(TwipsRect(4920, 4455, 1095, 375));

    connect(m_ok, &QPushButton::clicked, this, &frmOptions::okClicked);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);  // Esc does the same
    connect(m_apply, &QPushButton::clicked, this, &frmOptions::apply);
    connect(m_tabs, &QTabWidget::currentChanged, this, &frmOptions::showTabPage);
    // Connected after buildCharactersPage, which creates m_chars; earlier it would still be null.
    connect(m_chars, &QListWidget::currentRowChanged, this, &frmOptions::charSelected);
    // The dialog sees Ctrl+Tab before whichever control has the focus.
    auto* nextTab = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Tab), this);
    connect(nextTab, &QShortcut::activated, this, &frmOptions::selectNextTab);

    m_tabs->setCurrentIndex(0);
    // The first added tab is already current, so setCurrentIndex(0) emits no change signal; the
    // explicit call enables only page 0.
    showTabPage(0);
}

void frmOptions::buildDownloadPage(QWidget* page) {
    auto* frame = new QGroupBox(QStringLiteral("API selection"), page);
    frame->setObjectName(QStringLiteral("fraSample1"));
    frame->setGeometry(TwipsRect(0, 0, 5655, 3705));
    auto* label = new QLabel(QStringLiteral("Update these items:"), frame);
    label->setObjectName(QStringLiteral("lblAPIUpdates"));
    label->setGeometry(TwipsRect(240, 480, 5175, kLineHeight));
    for (size_t i = 0; i < m_kinds.size(); ++i) {
        const UpdateKind& kind = kUpdateKindBoxes[i];
        m_kinds[i] = new QCheckBox(QLatin1String(kind.caption), frame);
        m_kinds[i]->setObjectName(QStringLiteral("chkAPIUpdates%1").arg(i));
        m_kinds[i]->setGeometry(TwipsRect(kind.left, kind.top, 2415, kLineHeight));
        // A caption wider than its column in the system's font keeps its whole text.
        m_kinds[i]->resize(std::max(m_kinds[i]->width(), m_kinds[i]->sizeHint().width()),
                           m_kinds[i]->height());
    }
}

void frmOptions::buildCharactersPage(QWidget* page) {
    auto* frame = new QGroupBox(QStringLiteral("Update API data for these characters"), page);
    frame->setObjectName(QStringLiteral("fraSample"));
    frame->setGeometry(TwipsRect(0, 0, 5655, 3735));
    m_chars = new QListWidget(frame);
    m_chars->setObjectName(QStringLiteral("lstChars"));
    m_chars->setSelectionMode(QAbstractItemView::SingleSelection);
    m_chars->setGeometry(TwipsRect(120, 480, 5415, 2595));
    m_personal = new QCheckBox(QStringLiteral("Personal API"), frame);
    m_personal->setObjectName(QStringLiteral("chkCharAPIPersonal"));
    m_personal->setGeometry(TwipsRect(240, 3360, 2175, kLineHeight));
    m_corporation = new QCheckBox(QStringLiteral("Corporation API"), frame);
    m_corporation->setObjectName(QStringLiteral("chkCharAPICorporation"));
    m_corporation->setGeometry(TwipsRect(2880, 3360, 2175, kLineHeight));
}

void frmOptions::FillUpdateKinds() {
    trace("FillUpdateKinds");
    if (!Application) {
        return;
    }
    for (size_t i = 0; i < m_kinds.size(); ++i) {
        // Any non-zero stored flag checks the box.
        m_kinds[i]->setChecked(Application->UpdateFlag(static_cast<int>(i)) != 0);
    }
}

void frmOptions::FillCharList() {
    trace("FillCharList");
    m_chars->clear();
    if (EVEChars) {
        for (const auto& character : EVEChars->Items()) {
            // Virtual characters are not offered in the list.
            if (character->IsVirtualChar()) {
                continue;
            }
            auto* item = new QListWidgetItem(character->EVECharName() + QStringLiteral(", ") +
                                             character->EVECorpName());
            // The character's ID travels in the item's user data; charSelected and apply read it
            // back.
            item->setData(Qt::UserRole, character->ID());
            m_chars->addItem(item);
        }
    }
    if (m_chars->count() > 0) {
        // Selecting the first row fires charSelected, which loads that character's checkboxes; an
        // empty list leaves both boxes as they were.
        m_chars->setCurrentRow(0);
    }
}

int frmOptions::CharFlags(bool personal, bool corporation) {
    // Personal adds 1 and corporation adds 2: both give 3, neither gives 0.
    return (personal ? 1 : 0) + (corporation ? 2 : 0);
}

void frmOptions::selectNextTab() {
    const int next = m_tabs->currentIndex() + 1;
    // Past the last tab the selection wraps to the first.
    m_tabs->setCurrentIndex(next < m_tabs->count() ? next : 0);
}

void frmOptions::showTabPage(int index) {
    // Only the page in front takes input.
    for (size_t i = 0; i < m_pages.size(); ++i) {
        m_pages[i]->setEnabled(static_cast<int>(i) == index);
    }
}

void frmOptions::charSelected(int row) {
    // Row -1 comes when the list is cleared or loses its current row.
    if (row < 0 || !Application) {
        return;
    }
    const int id = m_chars->item(row)->data(Qt::UserRole).toInt();
    const int position = Application->FindUpdateChar(id);
    // An unknown character counts as flags 0, so both boxes are cleared.
    const int flags = position < 0 ? 0 : Application->GetUpdateChar(position, 1);
    // Only 1, 2 and 3 are read; any other stored value leaves both boxes unchecked.
    m_personal->setChecked(flags == 1 || flags == 3);
    m_corporation->setChecked(flags == 2 || flags == 3);
}

void frmOptions::apply() {
    trace("Apply");
    if (!Application) {
        return;
    }
    for (size_t i = 0; i < m_kinds.size(); ++i) {
        // Update kinds are written on every apply, whatever the character selection.
        Application->setUpdateFlag(static_cast<int>(i), m_kinds[i]->isChecked() ? 1 : 0);
    }
    const QListWidgetItem* item = m_chars->currentItem();
    // Without a selected character only the update kinds are applied.
    if (!item || !item->isSelected()) {
        return;
    }
    const int id = item->data(Qt::UserRole).toInt();
    if (Application->FindUpdateChar(id) < 0) {
        // An unknown character is first added with flags 0, so the flags can then be set by ID.
        Application->AddUpdateChar(id, 0);
    }
    Application->SetUpdateCharFlags(id,
                                    CharFlags(m_personal->isChecked(), m_corporation->isChecked()));
}

void frmOptions::okClicked() {
    // The settings are applied before they are saved.
    apply();
    if (Application) {
        Application->SaveSettings();
    }
    accept();
}
