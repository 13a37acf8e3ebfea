#include "ui/cWindowPosition.h"

#include <QGuiApplication>
#include <QScreen>
#include <QSettings>
#include <QStringList>
#include <QWidget>
#include <algorithm>
#include <memory>

#include "platform/IniProfile.h"
#include "ui/Twips.h"

namespace {

// A restored window that would reach past the screen's right or bottom edge keeps this margin.
constexpr int kScreenMargin = 240;

const QString kLeft = QStringLiteral("Left");
const QString kTop = QStringLiteral("Top");
const QString kHeight = QStringLiteral("Height");
const QString kWidth = QStringLiteral("Width");
const QString kState = QStringLiteral("State");

bool IsTopLevel(const QWidget* window) {
    return window != nullptr && window->isWindow();
}

// The settings behind "Software\<organisation>\<application>[\<group>...]" of the current user;
// nothing for a key of another form.
std::unique_ptr<QSettings> OpenKey(const QString& key) {
    const QStringList parts = key.split(QLatin1Char('\\'), Qt::SkipEmptyParts);
    if (parts.size() < 3 || parts.at(0).compare(QLatin1String("Software"), Qt::CaseInsensitive)) {
        return nullptr;
    }
    auto settings = std::make_unique<QSettings>(parts.at(1), parts.at(2));
    const QString group = parts.mid(3).join(QLatin1Char('/'));
    if (!group.isEmpty()) {
        settings->beginGroup(group);
    }
    return settings;
}

int ReadNumber(const QSettings& settings, const QString& name, int missing) {
    const QVariant value = settings.value(name);
    bool ok = false;
    const int number = value.toInt(&ok);
    return value.isValid() && ok ? number : missing;
}

// One axis of a restored window: an end beyond the screen moves the start back so that the
// margin remains, and a negative start becomes 0. Reckoned in 64 bits, so stored values of any
// size cannot overflow.
int KeepOnScreen(int start, int length, int screenLength) {
    qint64 kept = start;
    if (kept + length > screenLength) {
        kept = qint64{screenLength} - (qint64{length} + kScreenMargin);
    }
    return static_cast<int>(std::max<qint64>(kept, 0));
}

// Moves the frame's top left corner to `left`, `top` and gives the window the size `width` x
// `height` (twips). A window of fixed size keeps a fixed size, the new one.
void Place(QWidget* window, int left, int top, int width, int height, bool resizable) {
    const QSize clientSize(TwipsToPixels(width), TwipsToPixels(height));
    window->move(TwipsToPixels(left), TwipsToPixels(top));
    if (resizable) {
        window->resize(clientSize);
    } else {
        window->setFixedSize(clientSize);
    }
}

}  // namespace

cWindowPosition::cWindowPosition() : m_iniSection(QStringLiteral("WindowPosition")) {}

QString cWindowPosition::DefaultRegistryKey() {
    return QStringLiteral("Software\\Tallowick\\Foxfetch\\WindowPosition");
}

bool cWindowPosition::Save(QWidget* window) {
    if (!IsTopLevel(window)) {
        return false;
    }
    try {
        // The position is the frame's, the size the window's own: a window restored before it
        // is first shown has no frame yet, so a stored frame size would grow it by the frame
        // at every start.
        const QPoint corner = window->frameGeometry().topLeft();
        m_left = PixelsToTwips(corner.x());
        m_top = PixelsToTwips(corner.y());
        m_height = PixelsToTwips(window->height());
        m_width = PixelsToTwips(window->width());
        m_windowState = window->isMinimized() ? 1 : (window->isMaximized() ? 2 : 0);
        return saveValues(window->objectName());
    } catch (...) {
        return false;
    }
}

bool cWindowPosition::saveValues(const QString& name) {
    const std::pair<QString, int> values[] = {{kLeft, m_left},
                                              {kTop, m_top},
                                              {kHeight, m_height},
                                              {kWidth, m_width},
                                              {kState, m_windowState}};
    if (m_storageMode == 0) {
        const auto settings = OpenKey(m_registryKey);
        if (!settings) {
            return false;
        }
        for (const auto& [word, value] : values) {
            settings->setValue(name + word, value);
        }
        settings->sync();
        return settings->status() == QSettings::NoError;
    }
    IniProfile ini(m_iniFile);
    for (const auto& [word, value] : values) {
        ini.writeString(m_iniSection, name + word, QString::number(value));
    }
    return ini.save();
}

bool cWindowPosition::Load(QWidget* window, int minHeight, int minWidth) {
    if (!IsTopLevel(window) || m_storageMode != 0) {
        return false;
    }
    try {
        return loadFromRegistry(window, minHeight, minWidth);
    } catch (...) {
        return false;
    }
}

bool cWindowPosition::loadFromRegistry(QWidget* window, int minHeight, int minWidth) {
    const auto settings = OpenKey(m_registryKey);
    if (!settings) {
        return false;
    }
    const QString name = window->objectName();
    m_top = ReadNumber(*settings, name + kTop, -1);
    m_left = ReadNumber(*settings, name + kLeft, -1);
    m_height = ReadNumber(*settings, name + kHeight, -1);
    m_width = ReadNumber(*settings, name + kWidth, -1);
    m_windowState = ReadNumber(*settings, name + kState, 0);
    if (m_windowState != 0) {
        // A minimised or maximised window is left as it is.
        return true;
    }

    // Only a window the user can resize takes a stored size at once; the stored size of a fixed
    // window still decides where it fits on the screen below.
    const bool resizable = window->minimumSize() != window->maximumSize();
    if (resizable) {
        if (m_height != -1) {
            m_height = std::max(m_height, minHeight);
        }
        if (m_width != -1) {
            m_width = std::max(m_width, minWidth);
        }
    }

    const QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (screen == nullptr) {
        return false;
    }
    const int screenHeight = PixelsToTwips(screen->geometry().height());
    const int screenWidth = PixelsToTwips(screen->geometry().width());
    m_top = KeepOnScreen(m_top, m_height, screenHeight);
    m_left = KeepOnScreen(m_left, m_width, screenWidth);

    // A missing size ends as the minimum, a missing corner as 0.
    m_height = std::max(m_height, minHeight);
    m_width = std::max(m_width, minWidth);
    Place(window, m_left, m_top, m_width, m_height, resizable);
    return true;
}
