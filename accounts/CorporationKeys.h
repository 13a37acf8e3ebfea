#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <map>
#include <utility>

class QNetworkAccessManager;
class cEVEAPIKey;
class cEVEChar;

// Which corporation each account's corporation key pair belongs to. Such a key answers every
// corporation document with its own corporation's, whichever character asks, so only the
// members of that corporation may ask through it. The corporation is read from the key's own
// characters document ("/account/Characters.xml.aspx" with the corporation pair, through the
// cache as query type 0), once per key pair for as long as the object lives (one cycle).
class CorporationKeys {
public:
    struct Owner {
        std::int32_t corporationID = 0;  // 0 while unknown
        QString corporationName;
        // Why the corporation is unknown (the document could not be had or names none); empty
        // when it is known.
        QString error;
    };

    // `manager` (not owned) carries the requests; without one each request makes its own.
    explicit CorporationKeys(QNetworkAccessManager* manager = nullptr) : m_manager(manager) {}

    // The corporation of the account's corporation pair, asked for on first use. Nothing is
    // asked for an account without the pair (an empty error, corporation 0). A request cut short
    // by a stop is not kept: the next call asks again.
    const Owner& Of(const cEVEAPIKey& key);
    // Whether the corporation pair of the character's account serves the character's own
    // corporation (asks for it when needed); false while the key's corporation is unknown.
    bool Serves(const cEVEAPIKey& key, const cEVEChar& character);
    // Forgets every key: a new cycle reads the documents again (from the cache while valid).
    void Clear() { m_owners.clear(); }

    // The corporation named by a characters document: every row must name the same one.
    static Owner Read(const QByteArray& xml);

private:
    QNetworkAccessManager* m_manager = nullptr;
    std::map<std::pair<std::int32_t, QString>, Owner> m_owners;
    Owner m_asking;  // the answer of a request cut short, handed back once
};
