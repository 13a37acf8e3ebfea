/*
 * Fills a key and new character records from the first account of a simulated world, so a test
 * holds the same credentials, ids and names the simulator answers to.
 */
#include "tests/support/SimAccountOwners.h"

void FirstSimAccount(const World& world, int keyUserID, int characterUserID, cEVEAPIKey* key,
                     std::vector<std::unique_ptr<cEVEChar>>* characters) {
    // first() requires the world to have at least one account.
    const SimAccount& account = world.accounts().first();
    key->setEVEUserID(keyUserID);
    key->setKeyIDChar(account.keyIDChar);
    key->setVCodeChar(account.vCodeChar);
    key->setKeyIDCorp(account.keyIDCorp);
    key->setVCodeCorp(account.vCodeCorp);
    for (const int id : account.characterIDs) {
        // Each of the account's character ids is looked up in the world, and so is its
        // corporation; both lookups must find an entry, since their results are dereferenced.
        const SimCharacter& simChar = *world.character(id);
        auto character = std::make_unique<cEVEChar>();
        character->setEVEUserID(characterUserID);
        character->setEVEcharID(id);
        character->setEVECharName(simChar.name);
        character->setEVECorpID(simChar.corporationID);
        character->setEVECorpName(world.corporation(simChar.corporationID)->name);
        characters->push_back(std::move(character));
    }
}
