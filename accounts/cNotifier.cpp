#include "accounts/cNotifier.h"

#include <algorithm>

int cNotifier::Connect(Handler handler) {
    const int id = m_nextId++;
    m_listeners.push_back({id, std::move(handler)});
    return id;
}

void cNotifier::Disconnect(int id) {
    std::erase_if(m_listeners, [id](const Listener& listener) { return listener.id == id; });
}

void cNotifier::Notify(const void* poBO, std::int32_t plEvent) const {
    // A copy, so that a listener may disconnect itself while it is called.
    const std::vector<Listener> listeners = m_listeners;
    for (const Listener& listener : listeners) {
        if (listener.handler) {
            listener.handler(poBO, plEvent);
        }
    }
}
