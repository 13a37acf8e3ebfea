#pragma once

#include <QDialog>
#include <array>

class QCheckBox;
class QListWidget;
class QPushButton;
class QTabWidget;
class QWidget;

// The options dialog: which data kinds the download cycle fetches (one box per UpdateFlag) and,
// per character, whether its personal data, its corporation's data, both or none are fetched.
// It edits the settings of the application object; OK also writes them to the configuration
// file.
class frmOptions final : public QDialog {
    Q_OBJECT

public:
    static constexpr int kUpdateKinds = 8;

    explicit frmOptions(QWidget* parent = nullptr);

    // Sets data-kind box i from UpdateFlag i.
    void FillUpdateKinds();
    // One line per real character of EVEChars ("name, corporation", the character's ID as item
    // data); selects the first line.
    void FillCharList();

    QTabWidget* tbsOptions() const { return m_tabs; }
    QWidget* picOptions(int index) const { return m_pages.at(static_cast<size_t>(index)); }
    QCheckBox* chkAPIUpdates(int index) const { return m_kinds.at(static_cast<size_t>(index)); }
    QListWidget* lstChars() const { return m_chars; }
    QCheckBox* chkCharAPIPersonal() const { return m_personal; }
    QCheckBox* chkCharAPICorporation() const { return m_corporation; }
    QPushButton* cmdOK() const { return m_ok; }
    QPushButton* cmdCancel() const { return m_cancel; }
    QPushButton* cmdApply() const { return m_apply; }

    // The character flags of two boxes: personal 1, corporation 2, both 3, neither 0.
    static int CharFlags(bool personal, bool corporation);

private:
    void buildDownloadPage(QWidget* page);
    void buildCharactersPage(QWidget* page);
    void selectNextTab();
    void showTabPage(int index);
    void charSelected(int row);
    void apply();
    void okClicked();

    QTabWidget* m_tabs = nullptr;
    std::array<QWidget*, 2> m_pages{};
    std::array<QCheckBox*, kUpdateKinds> m_kinds{};
    QListWidget* m_chars = nullptr;
    QCheckBox* m_personal = nullptr;
    QCheckBox* m_corporation = nullptr;
    QPushButton* m_ok = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_apply = nullptr;
};
