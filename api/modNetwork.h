#pragma once

// What the web clients share about the network: the proxy of the settings and the failure
// numbers of a request that ended without an HTTP answer (the numbers the platform's HTTP
// object gives them).

#include <QNetworkProxy>
#include <QNetworkReply>
#include <QObject>
#include <QTimer>
#include <cstdint>

namespace modNetwork {

inline constexpr std::int64_t kGenericFailure = -2147467259;   // 0x80004005
inline constexpr std::int64_t kTimedOut = -2147012894;         // 0x80072EE2
inline constexpr std::int64_t kNameNotResolved = -2147012889;  // 0x80072EE7
inline constexpr std::int64_t kCannotConnect = -2147012867;    // 0x80072EFD
inline constexpr std::int64_t kConnectionReset = -2147012866;  // 0x80072EFE
inline constexpr std::int64_t kSecureFailure = -2147012721;    // 0x80072F8F

// The configured proxy: none unless "ProxyUse" is on; then a named HTTP proxy, with the user and
// password of the settings when "ProxyAuthUse" is on.
QNetworkProxy ConfiguredProxy();

// The failure number of a request that ended without an HTTP answer.
std::int64_t TransportFailure(QNetworkReply::NetworkError error);

// The time-outs the request object keeps for the phases before the answer, applied to one
// reply as far as QNetworkAccessManager shows them: name resolution and connection together
// (nothing tells them apart) end when the request starts going out, and sending ends when the
// whole body has been handed over. A phase that runs longer than its time-out aborts the reply
// and TimedOut() turns true. A time-out of 0 or less leaves its phase unbounded; the resolve
// time-out only adds to the connect time-out.
class RequestTimeouts {
public:
    // `bodySize`: the length of the body handed to the reply (0: nothing to send).
    RequestTimeouts(QNetworkReply& reply, qint64 bodySize, int resolveMs, int connectMs,
                    int sendMs);
    ~RequestTimeouts();
    RequestTimeouts(const RequestTimeouts&) = delete;
    RequestTimeouts& operator=(const RequestTimeouts&) = delete;

    bool TimedOut() const { return m_timedOut; }

private:
    void connected();
    void expire();

    QNetworkReply& m_reply;
    int m_sendMs;
    bool m_connected = false;
    bool m_sent = false;
    bool m_timedOut = false;
    QObject m_context;  // ends the connections to the reply with this object
    QTimer* m_timer = nullptr;
};

}  // namespace modNetwork
