#pragma once

#include <QString>

class QWidget;

// Keeps a window's position, size and state between runs and puts a restored window back on the
// screen, not smaller than a given minimum. Values are twips, named by the window's object name
// followed by "Left", "Top", "Height", "Width" and "State" ("frmMainLeft", ...).
//
// Registry mode keeps them in QSettings: the key "Software\<organisation>\<application>\<group>"
// is QSettings(organisation, application) with that group, which on Windows is exactly that key
// of the current user. INI mode writes them to a section of an INI file; a position saved there
// is never read back. Failures are swallowed: the operation answers false and nothing is logged.
class cWindowPosition {
public:
    cWindowPosition();

    void setRegistryKey(const QString& key) { m_registryKey = key; }
    void setINIFile(const QString& path) { m_iniFile = path; }
    void setINISection(const QString& section) { m_iniSection = section; }
    // 0: registry; anything else: INI file.
    void setStorageMode(int mode) { m_storageMode = mode; }

    // Restores a top-level window (registry mode only; INI mode answers false and changes
    // nothing). Minimums in twips.
    bool Load(QWidget* window, int minHeight, int minWidth);
    // Stores the frame's position, the window's size and its state.
    bool Save(QWidget* window);

    // The values of the last Load or Save; -1 (state 0) where a stored value is missing.
    int Top() const { return m_top; }
    int Left() const { return m_left; }
    int Height() const { return m_height; }
    int Width() const { return m_width; }
    // 0 normal, 1 minimised, 2 maximised.
    int WindowState() const { return m_windowState; }

    // "Software\Tallowick\Foxfetch\WindowPosition"
    static QString DefaultRegistryKey();

private:
    bool loadFromRegistry(QWidget* window, int minHeight, int minWidth);
    bool saveValues(const QString& name);

    int m_storageMode = 0;
    QString m_registryKey;
    QString m_iniFile;
    QString m_iniSection;
    int m_top = -1;
    int m_left = -1;
    int m_height = -1;
    int m_width = -1;
    int m_windowState = 0;
};
