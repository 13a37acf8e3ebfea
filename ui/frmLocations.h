#pragma once

#include <QDialog>
#include <array>

class QLabel;
class QLineEdit;
class QToolButton;

// Where the program is installed and where it keeps its log, its database and its
// configuration, one row each, with a button per row that opens the row's folder in the
// system's file manager. The window comes back where it was last closed.
class frmLocations final : public QDialog {
    Q_OBJECT

public:
    static constexpr int kRows = 4;
    // Rows, top to bottom: program folder, log folder, database file, configuration file.
    enum Row { InstallFolder = 0, LogFolder = 1, DatabaseFile = 2, ConfigurationFile = 3 };
    // Minimum size (twips) of a restored window.
    static constexpr int kMinHeight = 3930;
    static constexpr int kMinWidth = 7935;

    explicit frmLocations(QWidget* parent = nullptr);

    // Shows `text` in row `row` (0 to 3); other rows are ignored.
    void SetLocation(int row, const QString& text);
    // The folder the button of `row` opens: rows 0 and 1 show folders, rows 2 and 3 files,
    // whose folder is opened. Without a trailing separator.
    QString FolderOfRow(int row) const;

    QLineEdit* txtLocation(int row) const { return m_texts.at(static_cast<size_t>(row)); }
    QToolButton* cmdOpen(int row) const { return m_buttons.at(static_cast<size_t>(row)); }

    // Saves the position on every way of closing: Esc, Ctrl+F4, Ctrl+W and the title bar.
    void done(int result) override;

private:
    void openRow(int row);

    std::array<QLabel*, kRows> m_labels{};
    std::array<QLineEdit*, kRows> m_texts{};
    std::array<QToolButton*, kRows> m_buttons{};
};
