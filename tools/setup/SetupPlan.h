#pragma once

// What the setup tool puts into a new database besides the schema: accounts, characters,
// virtual characters and whether to load the static data.

#include <QList>
#include <QString>
#include <QStringList>

struct SetupAccount {
    int number = 0;  // EVEUserID
    QString name;
    int keyIDChar = -1;  // -1: no personal key
    QString vCodeChar;
    int keyIDCorp = -1;  // -1: no corporation key
    QString vCodeCorp;
    int corpKeyCharacterID = 0;  // the character the corporation key was made with
};

struct SetupCharacter {
    int characterID = 0;
    QString name;
    int account = 0;
    int corporationID = 0;
    QString corporationName;
};

struct SetupVirtual {
    int characterID = 0;  // a made-up id, outside the game's ranges
    QString name;
    int account = 0;
    QList<int> members;  // characterIDs of real characters
};

struct SetupPlan {
    QList<SetupAccount> accounts;
    QList<SetupCharacter> characters;
    QList<SetupVirtual> virtuals;
    bool staticData = true;
    bool generatedVCodes = false;  // the built-in demo world: its codes are public

    // The built-in demo world: accounts 1 and 2 (personal keyIDs 1 and 2, corporation keyIDs
    // 1001 and 1002), characters 90000001 and 90000002 of account 1 in corporation 98000001,
    // 90000003 of account 2 in corporation 98000002.
    static SetupPlan Demo();
    // The world printed by "eveapi-sim --describe" (tab-separated account, character and
    // corporation lines). False with `error` set when the text is not of that form.
    static bool FromWorldDescription(const QString& text, SetupPlan* plan, QString* error);
    // Adds the virtual character 99000001 "All Characters" of the first account, whose members
    // are every real character.
    void AddVirtualOfAll();
    // Empty when the plan is consistent, else what is wrong.
    QString validate() const;
};
