#pragma once

#include <QIcon>
#include <QList>
#include <QMap>
#include <QString>
#include <algorithm>
#include <cstdint>
#include <memory>

#include "ui/cSysTray.h"

// What a fake notification area saw. It is shared by the shells that write to it and outlives
// them, so a test can still look at it after the tray object that owned a shell has ended.
struct FakeTrayRecord {
    enum class Op { Add, Modify, Delete };
    struct Call {
        Op op;
        std::int32_t id;
        QString tip;  // empty for Delete
    };

    QList<Call> calls;
    QMap<std::int32_t, QString> shown;  // icon id -> tool tip of every icon on show
    bool refuse = false;                // every call answers false and changes nothing
    cSysTray::Shell* liveShell = nullptr;

    int count(Op op) const {
        return static_cast<int>(std::count_if(calls.cbegin(), calls.cend(),
                                              [op](const Call& call) { return call.op == op; }));
    }

    // A mouse message (cSysTray::kRightButtonUp, ...) on icon `id`, as the desktop sends it;
    // false when no shell is alive or nobody listens.
    bool mouse(std::int32_t id, int message) const {
        if (liveShell == nullptr || !liveShell->onMouse) {
            return false;
        }
        liveShell->onMouse(id, message);
        return true;
    }
};

// A notification area that records its calls. Like the real one it refuses to add an icon id
// that is on show and to change or delete one that is not.
class FakeTrayShell : public cSysTray::Shell {
public:
    explicit FakeTrayShell(std::shared_ptr<FakeTrayRecord> record) : m_record(std::move(record)) {
        m_record->liveShell = this;
    }
    ~FakeTrayShell() override {
        if (m_record->liveShell == this) {
            m_record->liveShell = nullptr;
        }
    }

    bool Add(std::int32_t id, const QIcon&, const QString& tip) override {
        m_record->calls.append({FakeTrayRecord::Op::Add, id, tip});
        if (m_record->refuse || m_record->shown.contains(id)) {
            return false;
        }
        m_record->shown.insert(id, tip);
        return true;
    }

    bool Modify(std::int32_t id, const QIcon&, const QString& tip) override {
        m_record->calls.append({FakeTrayRecord::Op::Modify, id, tip});
        if (m_record->refuse || !m_record->shown.contains(id)) {
            return false;
        }
        m_record->shown.insert(id, tip);
        return true;
    }

    bool Delete(std::int32_t id) override {
        m_record->calls.append({FakeTrayRecord::Op::Delete, id, QString()});
        if (m_record->refuse) {
            return false;
        }
        return m_record->shown.remove(id) > 0;
    }

    // For cSysTray::installShellFactory: every shell made writes to `record`.
    static cSysTray::ShellFactory factory(std::shared_ptr<FakeTrayRecord> record) {
        return [record]() -> std::unique_ptr<cSysTray::Shell> {
            return std::make_unique<FakeTrayShell>(record);
        };
    }

private:
    std::shared_ptr<FakeTrayRecord> m_record;
};

// Gives every cSysTray made in its scope a fake notification area, and the real one back after.
class ScopedFakeTray {
public:
    ScopedFakeTray() : m_record(std::make_shared<FakeTrayRecord>()) {
        cSysTray::installShellFactory(FakeTrayShell::factory(m_record));
    }
    ~ScopedFakeTray() { cSysTray::installShellFactory({}); }
    ScopedFakeTray(const ScopedFakeTray&) = delete;
    ScopedFakeTray& operator=(const ScopedFakeTray&) = delete;

    FakeTrayRecord& record() const { return *m_record; }

private:
    std::shared_ptr<FakeTrayRecord> m_record;
};
