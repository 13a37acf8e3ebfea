/*
 * A fixed-size dialog of rows, each a label, a read-only text box filled by SetLocation, and a
 * button that opens that row's folder. Rows below DatabaseFile hold folders; rows from
 * DatabaseFile on hold file paths, which are reduced to their folder before opening. The dialog's
 * position is restored from the default registry key when it is built and saved in done. Because
 * accept, reject, Esc and both extra shortcuts all end in done, every way of closing saves the
 * position.
 */
#include "ui/frmLocations.h"

#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QShortcut>
#include <QToolButton>

#include "app/cAppLog.h"
#include "app/modGlobal.h"
#include "platform/FolderOpener.h"
#include "ui/Twips.h"
#include "ui/cWindowPosition.h"

namespace {

// The labels are listed in row order; index i names row i.
constexpr std::array<const char*, frmLocations::kRows> kLabels{
    "Installation folder of application",
    "(Text) Log file(s) location",
    "Database where your wallet data is stored",
    "Configuration file used",
};

// Layout (twips): one row is a label line above a text box with its button at the right.
constexpr int kMargin = 120;
// One row is 840 twips: the label takes 255, the text box 255 to 555, and 285 twips are left
// before the next row's label.
constexpr int kRowPitch = 840;
constexpr int kLabelHeight = 255;
constexpr int kTextTop = 255;
constexpr int kTextHeight = 300;
constexpr int kButtonWidth = 360;
constexpr int kGap = 60;

bool isSeparator(QChar c) {
    return c == u'/' || c == u'\\';
}

// A root ("/", "C:\") keeps its separator; any other folder loses its trailing ones.
QString withoutTrailingSeparator(const QString& folder) {
    // "C:\Data\\" becomes "C:\Data", while "C:\" is kept because it is three characters with ':'
    // second, and "/" is kept because a single character is never cut.
    QString result = folder;
    while (result.size() > 1 && isSeparator(result.back()) &&
           !(result.size() == 3 && result.at(1) == u':')) {
        result.chop(1);
    }
    return result;
}

// The folder part of a file path, as written (either separator).
QString folderOfFile(const QString& file) {
    // "C:\db\wallet.mdb" gives "C:\db\", with its separator; a name with no separator gives an
    // empty folder.
    qsizetype last = file.size() - 1;
    while (last >= 0 && !isSeparator(file.at(last))) {
        --last;
    }
    return last < 0 ? QString() : file.left(last + 1);
}

}  // namespace

frmLocations::frmLocations(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint) {
    setObjectName(QStringLiteral("frmLocations"));
    setWindowTitle(QStringLiteral("Application storage locations"));
    setFixedSize(TwipsToPixels(kMinWidth), TwipsToPixels(kMinHeight));

    // The text box takes what the two 120 margins, the 60 gap and the 360 button leave: kMinWidth
    // − 660 twips.
    const int textWidth = kMinWidth - 2 * kMargin - kGap - kButtonWidth;
    for (int row = 0; row < kRows; ++row) {
        const auto i = static_cast<size_t>(row);
        const int top = kMargin + row * kRowPitch;
        m_labels[i] = new QLabel(QLatin1String(kLabels[i]), this);
        m_labels[i]->setObjectName(QStringLiteral("lblLocation%1").arg(row));
        m_labels[i]->setGeometry(TwipsRect(kMargin, top, textWidth, kLabelHeight));

        m_texts[i] = new QLineEdit(this);
        m_texts[i]->setObjectName(QStringLiteral("txtLocation%1").arg(row));
        m_texts[i]->setReadOnly(true);
        m_texts[i]->setGeometry(TwipsRect(kMargin, top + kTextTop, textWidth, kTextHeight));

        // The button is as high as the text box beside it.
        m_buttons[i] = new QToolButton(this);
        m_buttons[i]->setObjectName(QStringLiteral("cmdOpen%1").arg(row));
        m_buttons[i]->setText(QStringLiteral("..."));
        m_buttons[i]->setToolTip(QStringLiteral("Open location in Windows Explorer"));
        // right() is the text box's last pixel column, so the +1 moves to the first free column,
        // and the gap starts there.
        m_buttons[i]->setGeometry(m_texts[i]->geometry().right() + 1 + TwipsToPixels(kGap),
                                  m_texts[i]->y(), TwipsToPixels(kButtonWidth),
                                  m_texts[i]->height());
        // The row is captured by value, so each button opens its own row.
        connect(m_buttons[i], &QToolButton::clicked, this, [this, row] { openRow(row); });
    }

    for (const QKeySequence& keys :
         {QKeySequence(Qt::CTRL | Qt::Key_F4), QKeySequence(Qt::CTRL | Qt::Key_W)}) {
        auto* shortcut = new QShortcut(keys, this);
        connect(shortcut, &QShortcut::activated, this, &QDialog::reject);
    }  // Esc is the dialog's own.

    if (parent) {
        setWindowIcon(parent->window()->windowIcon());
    }
    // The dialog is already of fixed size, so Load treats it as not resizable: a stored size,
    // raised to the minimums, becomes its new fixed size, and its position is kept on the screen.
    cWindowPosition position;
    position.setRegistryKey(cWindowPosition::DefaultRegistryKey());
    position.Load(this, kMinHeight, kMinWidth);
}

void frmLocations::SetLocation(int row, const QString& text) {
    // A row outside 0 to kRows − 1 is ignored.
    if (row >= 0 && row < kRows) {
        m_texts[static_cast<size_t>(row)]->setText(text);
    }
}

QString frmLocations::FolderOfRow(int row) const {
    if (row < 0 || row >= kRows) {
        return QString();
    }
    const QString text = m_texts[static_cast<size_t>(row)]->text();
    // A row from DatabaseFile on holds a file path, so only its folder part is opened.
    return withoutTrailingSeparator(row >= DatabaseFile ? folderOfFile(text) : text);
}

void frmLocations::openRow(int row) {
    if (AppLog) {
        AppLog->WriteTrace(QStringLiteral("frmLocations:cmdOpen_Click->"), row);
    }
    OpenFolder(FolderOfRow(row));
}

// Saving comes before QDialog::done hides the window, while its frame and state still describe
// what the user last saw.
void frmLocations::done(int result) {
    cWindowPosition position;
    position.setRegistryKey(cWindowPosition::DefaultRegistryKey());
    position.Save(this);
    QDialog::done(result);
}
