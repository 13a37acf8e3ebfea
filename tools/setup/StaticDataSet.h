#pragma once

// The small static-data set the setup tool loads: the regions, solar systems, stations,
// celestials, groups and types that the simulator's documents refer to. Conquerable stations
// (outposts, 61000000 and up) are left out on purpose: the hourly download adds them.

#include <QString>
#include <QStringList>

struct StaticDataSet {
    QStringList statements;  // Jet INSERT statements
    QStringList summary;     // "5 regions", ...

    static StaticDataSet Build();
};
