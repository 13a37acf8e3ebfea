#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <cstdint>

// What one download cycle left undone: every step that failed, in the order the cycle ran
// them, and, when the database ended the cycle's writing (it refused writes or could not be
// reached again), the line that said so. A step served from the cache counts as done.
struct CycleOutcome {
    struct Step {
        QString character;  // "Name, Corporation", or "All characters" for the hourly items
        QString step;       // the step text: "Wallet journal - Corporation", "EVE Central", ...
    };

    QList<Step> failedSteps;
    QString databaseFailure;
    // The characters ("Name, Corporation") downloaded from ESI; the others came from the XML API.
    QStringList esiCharacters;

    bool Failed() const { return !failedSteps.isEmpty() || !databaseFailure.isEmpty(); }
    void addFailedStep(const QString& character, const QString& step) {
        failedSteps.append(Step{character, step});
    }
    // Records a failed step when it did not succeed, a document it asked for did not arrive
    // (`failedBefore`: the process's failed requests before it) or the database stopped it; a
    // step cut short by a pause or exit counts as neither. True when the step was done.
    bool Judge(const QString& character, const QString& step, bool succeeded,
               std::int64_t failedBefore);
};
