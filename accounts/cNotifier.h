#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <vector>

// The small object through which a record announces changes of its fields: a list of callbacks,
// each handed the object that changed and the code of the change, in the order the changes
// happen. Nothing in the downloader listens; the desktop product's windows do.
class cNotifier {
public:
    // `poBO`: the object that changed (for example a cEVEAPIKey); `plEvent`: its change code.
    using Handler = std::function<void(const void* poBO, std::int32_t plEvent)>;

    static QString TypeName() { return QStringLiteral("cNotifier"); }

    // Adds a listener; the returned id removes it again.
    int Connect(Handler handler);
    void Disconnect(int id);
    // Delivers the object and the code to every listener, in the order they connected.
    void Notify(const void* poBO, std::int32_t plEvent) const;

private:
    struct Listener {
        int id;
        Handler handler;
    };
    std::vector<Listener> m_listeners;
    int m_nextId = 1;
};
