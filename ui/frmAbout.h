#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

// The about window: the program's title, version and description, its icon and two notice
// lines. A left click on the icon with only Ctrl held shows the programmer's credits.
class frmAbout final : public QDialog {
    Q_OBJECT

public:
    explicit frmAbout(QWidget* parent = nullptr);

    QLabel* picIcon() const { return m_icon; }
    QLabel* lblTitle() const { return m_title; }
    QLabel* lblVersion() const { return m_version; }
    QLabel* lblDescription() const { return m_description; }
    QLabel* lblNotice() const { return m_notice; }
    QPushButton* cmdOK() const { return m_ok; }

    // "Version " + major.minor.revision of the application's version text ("1.0.37").
    static QString VersionText(const QString& applicationVersion);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildLayout();
    // The load steps; each stands on its own, so one that finds nothing to show leaves the
    // others intact.
    void setCaption();
    void setVersion();
    void setDescription();
    void setTitle();
    void setIcon();
    void setNotice();

    QLabel* m_icon = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_version = nullptr;
    QLabel* m_description = nullptr;
    QLabel* m_notice = nullptr;
    QPushButton* m_ok = nullptr;
};
