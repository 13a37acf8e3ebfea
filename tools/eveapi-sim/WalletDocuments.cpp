/*
 * Renders one wallet's journal or transaction page as an API XML document. Each function asks
 * World for up to rowCount rows below fromID and opens the envelope with BeginEveApi. It then
 * opens a rowset whose column list names the attributes written per row, and writes one row
 * element per record in the order World returns them, newest first. Finally it closes the rowset
 * and hands the writer to EndEveApi with cache::kWallet. Whether the wallet belongs to a
 * corporation decides the transaction columns.
 */
#include "WalletDocuments.h"

#include "ApiEnvelope.h"
#include "ApiTime.h"

namespace eveapisim {

QByteArray JournalDocument(const World& world, const WalletRef& wallet, qint64 fromID, int rowCount,
                           const QDateTime& now) {
    // An unknown wallet or a rowCount of zero or less gives an empty list, and the document then
    // carries an empty rowset.
    const QList<JournalRow> rows = world.journalPage(wallet, fromID, rowCount);
    XmlWriter xml(512 + rows.size() * 330);
    BeginEveApi(xml, now);
    BeginRowset(xml, "entries", "refID",
                "date,refID,refTypeID,ownerName1,ownerID1,ownerName2,ownerID2,argName1,argID1,"
                "amount,balance,reason,taxReceiverID,taxAmount");
    for (const JournalRow& row : rows) {
        xml.begin("row")
            .attr("date", ApiTimeText(row.date))
            .attr("refID", row.refID)
            .attr("refTypeID", row.refTypeID)
            .attr("ownerName1", row.ownerName1)
            .attr("ownerID1", row.ownerID1)
            .attr("ownerName2", row.ownerName2)
            .attr("ownerID2", row.ownerID2)
            .attr("argName1", row.argName1)
            .attr("argID1", row.argID1)
            .cents("amount", row.amount)
            .cents("balance", row.balance)
            .attr("reason", row.reason);
        // Bounty rows carry both tax attributes as empty strings; every other row writes a zero
        // receiver and "0.00".
        if (row.emptyTaxFields) {
            xml.attr("taxReceiverID", "").attr("taxAmount", "");
        } else {
            xml.attr("taxReceiverID", 0).attr("taxAmount", "0.00");
        }
        // Only donation rows get a nonzero owner1TypeID from World, so only they carry the two
        // type attributes.
        if (row.owner1TypeID != 0) {
            xml.attr("owner1TypeID", row.owner1TypeID).attr("owner2TypeID", row.owner2TypeID);
        }
        xml.end();
    }
    xml.end();
    return EndEveApi(xml, now, cache::kWallet);
}

QByteArray TransactionsDocument(const World& world, const WalletRef& wallet, qint64 fromID,
                                int rowCount, const QDateTime& now) {
    const QList<SimTransactionRow> rows = world.transactionPage(wallet, fromID, rowCount);
    XmlWriter xml(512 + rows.size() * 400);
    BeginEveApi(xml, now);
    // The corporation column list adds characterID and characterName after clientName, matching
    // the two attributes the row loop adds for corporation wallets.
    BeginRowset(xml, "transactions", "transactionID",
                wallet.corporation
                    ? "transactionDateTime,transactionID,quantity,typeName,typeID,price,clientID,"
                      "clientName,characterID,characterName,stationID,stationName,"
                      "transactionType,transactionFor,journalTransactionID,clientTypeID"
                    : "transactionDateTime,transactionID,quantity,typeName,typeID,price,clientID,"
                      "clientName,stationID,stationName,transactionType,transactionFor,"
                      "journalTransactionID,clientTypeID");
    for (const SimTransactionRow& row : rows) {
        xml.begin("row")
            .attr("transactionDateTime", ApiTimeText(row.date))
            .attr("transactionID", row.transactionID)
            .attr("quantity", row.quantity)
            .attr("typeName", row.typeName)
            .attr("typeID", row.typeID)
            .cents("price", row.price)
            .attr("clientID", row.clientID)
            .attr("clientName", row.clientName);
        if (wallet.corporation) {
            xml.attr("characterID", row.characterID).attr("characterName", row.characterName);
        }
        // clientTypeID is written as 1377 on every row, the same value World uses as a character's
        // type on donation rows.
        xml.attr("stationID", row.stationID)
            .attr("stationName", row.stationName)
            .attr("transactionType", row.buy ? "buy" : "sell")
            .attr("transactionFor", row.forCorporation ? "corporation" : "personal")
            .attr("journalTransactionID", row.journalTransactionID)
            .attr("clientTypeID", 1377)
            .end();
    }
    xml.end();
    return EndEveApi(xml, now, cache::kWallet);
}

}  // namespace eveapisim
