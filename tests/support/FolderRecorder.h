#pragma once

#include <QStringList>

#include "platform/FolderOpener.h"

// Records every folder it is asked to open instead of starting the file manager; installs itself
// for its lifetime.
class FolderRecorder final : public FolderOpener {
public:
    FolderRecorder() { FolderOpener::install(this); }
    ~FolderRecorder() override { FolderOpener::install(nullptr); }
    FolderRecorder(const FolderRecorder&) = delete;
    FolderRecorder& operator=(const FolderRecorder&) = delete;

    bool open(const QString& folder) override {
        opened << folder;
        return true;
    }

    QStringList opened;
};
