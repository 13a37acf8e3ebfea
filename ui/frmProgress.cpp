/*
 * Builds the fixed-size progress dialog: a caption label above a progress bar. Its window flags
 * keep a title bar without the usual system buttons, and every size and position is given in twips
 * and converted to pixels.
 */
#include "ui/frmProgress.h"

#include <QLabel>
#include <QProgressBar>

#include "ui/Twips.h"

frmProgress::frmProgress(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::MSWindowsFixedSizeDialogHint) {
    setObjectName(QStringLiteral("frmProgress"));
    setWindowTitle(QStringLiteral("Progress"));
    // The caption and the bar are both 5160 twips wide, so they leave a 120-twip margin on each
    // side.
    setFixedSize(TwipsToPixels(5400), TwipsToPixels(1080));

    m_caption = new QLabel(this);
    m_caption->setObjectName(QStringLiteral("lblCaption"));
    m_caption->setGeometry(TwipsToPixels(120), TwipsToPixels(120), TwipsToPixels(5160),
                           TwipsToPixels(255));
    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QStringLiteral("prgProgress"));
    m_progress->setGeometry(TwipsToPixels(120), TwipsToPixels(480), TwipsToPixels(5160),
                            TwipsToPixels(375));
}
