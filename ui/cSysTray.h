#pragma once

#include <QIcon>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>

// Icons of one owner window in the notification area. Mouse actions on them come back as five
// signals. Only the standard mode is built: every signal carries the icon id 1, whatever icon was
// used. Nothing here is logged; a refusal or a missing owner answers false.
class cSysTray : public QObject {
    Q_OBJECT
public:
    // Mouse messages that the notification area reports for an icon.
    static constexpr int kMouseMove = 512;
    static constexpr int kLeftButtonUp = 514;
    static constexpr int kLeftDoubleClick = 515;
    static constexpr int kRightButtonUp = 517;
    static constexpr int kMiddleButtonUp = 520;
    // A tool tip keeps at most this many characters.
    static constexpr int kToolTipLength = 63;

    // The notification area itself. The default adds one QSystemTrayIcon per icon id and refuses
    // (returns false) when the desktop has no notification area.
    class Shell {
    public:
        virtual ~Shell() = default;
        virtual bool Add(std::int32_t id, const QIcon& icon, const QString& tip) = 0;
        virtual bool Modify(std::int32_t id, const QIcon& icon, const QString& tip) = 0;
        virtual bool Delete(std::int32_t id) = 0;
        // Set by cSysTray; the shell calls it for a mouse message on an icon.
        std::function<void(std::int32_t id, int mouseMessage)> onMouse;
    };
    using ShellFactory = std::function<std::unique_ptr<Shell>()>;
    // Windows that create their own cSysTray take the shell from this factory; an empty factory
    // restores the real notification area.
    static void installShellFactory(ShellFactory factory);

    explicit cSysTray(QObject* parent = nullptr);
    cSysTray(std::unique_ptr<Shell> shell, QObject* parent = nullptr);
    // Removes every registered icon, one at a time, giving the user interface a turn between.
    ~cSysTray() override;

    // 0: the owner is an ordinary window (ST_OwnerForm); otherwise an MDI parent window
    // (ST_MDIOwnerForm).
    int FormType() const { return m_formType; }
    void setFormType(int type) { m_formType = type; }
    QWidget* ST_OwnerForm() const { return m_ownerForm; }
    void setST_OwnerForm(QWidget* form) { m_ownerForm = form; }
    QWidget* ST_MDIOwnerForm() const { return m_mdiOwnerForm; }
    void setST_MDIOwnerForm(QWidget* form) { m_mdiOwnerForm = form; }
    // Kept for callers that set it; the tray always runs in the standard mode.
    bool ST_AdvancedProcessing() const { return m_advancedProcessing; }
    void setST_AdvancedProcessing(bool on) { m_advancedProcessing = on; }

    bool ST_CreateIcon(std::int32_t id, const QIcon& icon, const QString& ToolTipText);
    bool ST_DeleteIcon(std::int32_t id);
    bool ST_ModifyIcon(std::int32_t id, const QIcon& icon, const QString& ToolTipText);

signals:
    void LeftClick(std::int32_t id);
    void MiddleClick(std::int32_t id);
    void RightClick(std::int32_t id);
    void DblClick(std::int32_t id);
    void MouseMove(std::int32_t id);

private:
    QWidget* owner() const;
    bool isRegistered(std::int32_t id) const;
    void registerId(std::int32_t id);
    void unregisterId(std::int32_t id);
    void removeAtPosition(qsizetype position);
    void mouseMessage(int message);

    std::unique_ptr<Shell> m_shell;
    int m_formType = 0;
    QPointer<QWidget> m_ownerForm;
    QPointer<QWidget> m_mdiOwnerForm;
    bool m_advancedProcessing = false;
    // The icon registry: per position an icon id and whether it is in use. Freed positions are
    // taken again before the lists grow.
    QList<std::int32_t> m_ids;
    QList<bool> m_inUse;
    // Set while an icon is removed by position, so the removal does not look the id up again.
    bool m_removingByPosition = false;
};
