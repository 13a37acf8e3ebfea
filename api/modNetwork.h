#pragma once

// What the web clients share about the network: the proxy of the settings and the failure
// numbers of a request that ended without an HTTP answer (the numbers the platform's HTTP
// object gives them).

#include <QNetworkProxy>
#include <QNetworkReply>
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

}  // namespace modNetwork
