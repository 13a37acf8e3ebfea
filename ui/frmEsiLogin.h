#pragma once

#include <QDialog>
#include <memory>

class EsiLogin;
class QLabel;
class QLineEdit;
class QPushButton;

// "Add character (EVE SSO)": opens the login page of EVE SSO in the browser and waits, with the
// window's event loop running, for the browser to come back to the loopback address. When the
// browser runs on another machine, its final address can be pasted instead. The character and
// its login are then stored and the dialog says what it stored, or why not.
class frmEsiLogin final : public QDialog {
    Q_OBJECT

public:
    explicit frmEsiLogin(QWidget* parent = nullptr);
    ~frmEsiLogin() override;

    // Begins the login and opens the browser; false (the reason shown) when it cannot begin.
    bool Start();
    // What the dialog says now.
    QString StatusText() const;
    // True once a character was stored.
    bool Stored() const { return m_stored; }

private:
    void buildLayout();
    void finishLogin();
    void pasteAddress();
    void say(const QString& line);

    std::unique_ptr<EsiLogin> m_login;
    QLabel* m_status = nullptr;
    QLineEdit* m_pasted = nullptr;
    QPushButton* m_use = nullptr;
    QPushButton* m_close = nullptr;
    bool m_stored = false;
};
