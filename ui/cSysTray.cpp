/*
 * Puts an owner window's icons in the notification area and turns clicks on them into signals. By
 * default each id gets its own QSystemTrayIcon; an installed factory can supply another shell.
 * cSysTray records the ids the shell accepted in two parallel lists whose freed positions are
 * reused. Creating an icon registers its id and deleting one unregisters it. The destructor
 * removes each position still in use through removeAtPosition, which sets m_removingByPosition so
 * ST_DeleteIcon skips its own lookup. Tray activations become mouse message numbers, and
 * mouseMessage turns those into signals that always carry id 1.
 */
#include "ui/cSysTray.h"

#include <QSystemTrayIcon>
#include <map>

#include "app/UiPump.h"

namespace {

// The desktop's notification area: one QSystemTrayIcon per icon id. The icons carry no context
// menu; the owner shows its own pop-up on a right click.
class QtTrayShell final : public cSysTray::Shell {
public:
    bool Add(std::int32_t id, const QIcon& icon, const QString& tip) override {
        // An id that already has an icon is refused, so Add never replaces an existing icon.
        if (!QSystemTrayIcon::isSystemTrayAvailable() || m_icons.count(id) != 0) {
            return false;
        }
        auto trayIcon = std::make_unique<QSystemTrayIcon>(icon);
        trayIcon->setToolTip(tip);
        // The icon itself is the connection's context, so erasing the icon from m_icons also drops
        // its connection.
        QObject::connect(trayIcon.get(), &QSystemTrayIcon::activated, trayIcon.get(),
                         [this, id](QSystemTrayIcon::ActivationReason reason) {
                             // Unknown activations map to 0 and are dropped; onMouse may also be
                             // empty, as the cSysTray destructor clears it.
                             const int message = MouseMessage(reason);
                             if (message != 0 && onMouse) {
                                 onMouse(id, message);
                             }
                         });
        trayIcon->show();
        m_icons.emplace(id, std::move(trayIcon));
        return true;
    }

    bool Modify(std::int32_t id, const QIcon& icon, const QString& tip) override {
        const auto found = m_icons.find(id);
        if (found == m_icons.end()) {
            return false;
        }
        found->second->setIcon(icon);
        found->second->setToolTip(tip);
        return true;
    }

    bool Delete(std::int32_t id) override {
        const auto found = m_icons.find(id);
        if (found == m_icons.end()) {
            return false;
        }
        found->second->hide();
        m_icons.erase(found);
        return true;
    }

private:
    static int MouseMessage(QSystemTrayIcon::ActivationReason reason) {
        switch (reason) {
            case QSystemTrayIcon::Trigger:
                return cSysTray::kLeftButtonUp;
            case QSystemTrayIcon::DoubleClick:
                return cSysTray::kLeftDoubleClick;
            case QSystemTrayIcon::Context:
                return cSysTray::kRightButtonUp;
            case QSystemTrayIcon::MiddleClick:
                return cSysTray::kMiddleButtonUp;
            case QSystemTrayIcon::Unknown:
                break;
        }
        return 0;
    }

    std::map<std::int32_t, std::unique_ptr<QSystemTrayIcon>> m_icons;
};

cSysTray::ShellFactory& InstalledFactory() {
    static cSysTray::ShellFactory factory;
    return factory;
}

std::unique_ptr<cSysTray::Shell> MakeShell() {
    const auto& factory = InstalledFactory();
    // An empty factory, either the default or one reset through installShellFactory, falls back to
    // the real notification area.
    return factory ? factory() : std::make_unique<QtTrayShell>();
}

// Trimmed and cut to what the notification area keeps, never in the middle of a surrogate pair.
QString ToolTip(const QString& text) {
    QString tip = text.trimmed();
    // For example, a 70-character tip is cut to 63; if index 62 is a high surrogate, the cut moves
    // to 62 so its low half is not orphaned.
    if (tip.size() > cSysTray::kToolTipLength) {
        qsizetype length = cSysTray::kToolTipLength;
        if (tip.at(length - 1).isHighSurrogate()) {
            --length;
        }
        tip.truncate(length);
    }
    return tip;
}

}  // namespace

void cSysTray::installShellFactory(ShellFactory factory) {
    InstalledFactory() = std::move(factory);
}

cSysTray::cSysTray(QObject* parent) : cSysTray(MakeShell(), parent) {}

cSysTray::cSysTray(std::unique_ptr<Shell> shell, QObject* parent)
    : QObject(parent), m_shell(std::move(shell)) {
    if (m_shell) {
        // The shell's icon id is ignored here because mouseMessage always reports id 1.
        m_shell->onMouse = [this](std::int32_t, int message) { mouseMessage(message); };
    }
}

cSysTray::~cSysTray() {
    bool first = true;
    // DoEvents runs between removals but not before the first one, so the user interface gets a
    // turn after every removal except the last.
    for (qsizetype position = 0; position < m_ids.size(); ++position) {
        if (!m_inUse.at(position)) {
            continue;
        }
        if (!first) {
            DoEvents();
        }
        first = false;
        removeAtPosition(position);
    }
    if (m_shell) {
        // Clearing the callback stops the shell, which outlives this body until members are
        // destroyed, from calling into a half-destroyed object.
        m_shell->onMouse = nullptr;
    }
}

QWidget* cSysTray::owner() const {
    // QPointer turns a destroyed window into null, and each ST_ method then answers false.
    return m_formType == 0 ? m_ownerForm.data() : m_mdiOwnerForm.data();
}

bool cSysTray::ST_CreateIcon(std::int32_t id, const QIcon& icon, const QString& ToolTipText) {
    if (owner() == nullptr || isRegistered(id) || !m_shell) {
        return false;
    }
    if (!m_shell->Add(id, icon, ToolTip(ToolTipText))) {
        return false;
    }
    registerId(id);
    return true;
}

bool cSysTray::ST_DeleteIcon(std::int32_t id) {
    if (owner() == nullptr || !m_shell) {
        return false;
    }
    // During removal by position the registry lookup is skipped, and so is unregisterId;
    // removeAtPosition frees the position itself.
    if (!m_removingByPosition && !isRegistered(id)) {
        return false;
    }
    if (!m_shell->Delete(id)) {
        return false;
    }
    if (!m_removingByPosition) {
        unregisterId(id);
    }
    return true;
}

bool cSysTray::ST_ModifyIcon(std::int32_t id, const QIcon& icon, const QString& ToolTipText) {
    if (owner() == nullptr || !m_shell) {
        return false;
    }
    // The registry is not consulted here, so whether an unknown id is refused is left to the
    // shell.
    return m_shell->Modify(id, icon, ToolTip(ToolTipText));
}

bool cSysTray::isRegistered(std::int32_t id) const {
    for (qsizetype position = 0; position < m_ids.size(); ++position) {
        if (m_inUse.at(position) && m_ids.at(position) == id) {
            return true;
        }
    }
    return false;
}

void cSysTray::registerId(std::int32_t id) {
    // The first free position is reused: with ids [5,7] and in-use flags [true,false], registering
    // 9 writes position 1 instead of appending.
    const qsizetype freePosition = m_inUse.indexOf(false);
    if (freePosition >= 0) {
        m_ids[freePosition] = id;
        m_inUse[freePosition] = true;
        return;
    }
    m_ids.append(id);
    m_inUse.append(true);
}

void cSysTray::unregisterId(std::int32_t id) {
    for (qsizetype position = 0; position < m_ids.size(); ++position) {
        if (m_ids.at(position) == id) {
            m_inUse[position] = false;
        }
    }
}

void cSysTray::removeAtPosition(qsizetype position) {
    m_removingByPosition = true;
    ST_DeleteIcon(m_ids.at(position));
    m_removingByPosition = false;
    // The position is freed whether or not the shell accepted the removal.
    m_inUse[position] = false;
}

void cSysTray::mouseMessage(int message) {
    // The standard mode does not know which icon was used: the argument is always 1.
    constexpr std::int32_t kIcon = 1;
    // The default shell's mapping never yields kMouseMove; only an installed shell can send it.
    switch (message) {
        case kMouseMove:
            emit MouseMove(kIcon);
            break;
        case kLeftButtonUp:
            emit LeftClick(kIcon);
            break;
        case kLeftDoubleClick:
            emit DblClick(kIcon);
            break;
        case kRightButtonUp:
            emit RightClick(kIcon);
            break;
        case kMiddleButtonUp:
            emit MiddleClick(kIcon);
            break;
        default:
            break;
    }
}
