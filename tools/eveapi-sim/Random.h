#pragma once

#include <QtGlobal>

// Deterministic numbers for the simulated world: every value is a hash of the world's seed and
// of the coordinates of the thing it describes (wallet, row, field), so any row can be built on
// its own without generating the rows before it.
namespace eveapisim {

constexpr quint64 Mix(quint64 x) {
    x += 0x9e3779b97f4a7c15ULL;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
    return x ^ (x >> 31);
}

constexpr quint64 Hash(quint64 a, quint64 b = 0, quint64 c = 0, quint64 d = 0) {
    return Mix(Mix(Mix(Mix(a) ^ b) ^ c) ^ d);
}

// A value in [lo, hi] (both included) taken from a hash.
constexpr qint64 Pick(quint64 hash, qint64 lo, qint64 hi) {
    return lo + static_cast<qint64>(hash % static_cast<quint64>(hi - lo + 1));
}

}  // namespace eveapisim
