// Naming ids through /universe/names: batches of at most 1000, and a batch refused for an
// unknown id split until that id is found.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include "esi/EsiNames.h"
#include "tests/esi/EsiClientFixture.h"

namespace esitest {
namespace {

// Records the size of each request body the resolver sends, so that cases can count requests and
// check the batch cap.
class EsiNamesTest : public EsiClientTest {
protected:
    // Answers as ESI does: every id is named "N<id>", unless the batch holds an unknown one.
    void answerNames(const QSet<qint64>& unknownIds) {
        // The size is recorded before the batch is judged, so refused batches count as requests
        // too.
        handler = [unknownIds, this](const HttpRequest& request) {
            const QJsonArray ids = QJsonDocument::fromJson(request.body).array();
            batchSizes.push_back(static_cast<int>(ids.size()));
            QJsonArray named;
            for (const QJsonValue& id : ids) {
                if (unknownIds.contains(id.toInteger())) {
                    // One unknown id refuses the whole batch without naming it. The resolver can
                    // find that id only by splitting the batch.
                    return json(404, R"({"error":"Ensure all IDs are valid before resolving"})");
                }
                named.append(
                    QJsonObject{{QStringLiteral("id"), id.toInteger()},
                                {QStringLiteral("name"), QStringLiteral("N%1").arg(id.toInteger())},
                                {QStringLiteral("category"), QStringLiteral("character")}});
            }
            return json(200, QJsonDocument(named).toJson(QJsonDocument::Compact));
        };
    }

    std::vector<int> batchSizes;
};

TEST_P(EsiNamesTest, BatchesOfAThousandAndUnknownIdsFoundBySplitting) {
    struct Case {
        const char* name;
        int count;
        QSet<qint64> unknownIds;
        int requests;
    };
    const qint64 first = 90000000;
    // Counts traced: 2500 ids go as 1000+1000+500. With 8 ids and one unknown, the batch of 8 is
    // refused, its halves are 4+4, the refused 4 splits into 2+2, and the refused 2 splits into
    // 1+1, making 7 requests. With 4 ids and unknowns at both ends, 4 is refused, both halves of 2
    // are refused, and each splits into 1+1, again 7. A lone id is refused and needs no split.
    const Case cases[] = {
        {"2500 ids in three batches", 2500, {}, 3},
        {"one unknown id among 8", 8, {first + 5}, 1 + 2 + 2 + 2},
        {"two unknown ids in different halves", 4, {first, first + 3}, 1 + 2 + 4},
        {"a lone unknown id", 1, {first}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        batchSizes.clear();
        answerNames(c.unknownIds);
        QList<qint64> ids;
        for (int i = 0; i < c.count; ++i) {
            // The request counts assume the duplicates are merged, so 2500 ids make three batches,
            // not five.
            ids << first + i << first + i;  // each asked twice: one request names it
        }
        QHash<qint64, EsiNames::Name> names;
        QList<qint64> unknown;
        QString error;
        EsiNames resolver(*client);
        ASSERT_TRUE(resolver.Resolve(ids, &names, &unknown, &error)) << error.toStdString();
        EXPECT_EQ(static_cast<int>(batchSizes.size()), c.requests);
        EXPECT_LE(*std::max_element(batchSizes.begin(), batchSizes.end()), EsiNames::kBatch);
        EXPECT_EQ(QSet<qint64>(unknown.begin(), unknown.end()), c.unknownIds);
        EXPECT_EQ(names.size(), c.count - c.unknownIds.size());
        if (!names.isEmpty()) {
            // One name is checked against the handler's "N<id>" form to show that the answers were
            // taken in.
            const qint64 known = names.begin().key();
            EXPECT_EQ(names.value(known).name, QStringLiteral("N%1").arg(known));
        }
    }
}

TEST_P(EsiNamesTest, AFailureOtherThanAnUnknownIdEndsTheNaming) {
    handler = [](const HttpRequest&) { return json(403, R"({"error":"Forbidden"})"); };
    QHash<qint64, EsiNames::Name> names;
    QList<qint64> unknown;
    QString error;
    EsiNames resolver(*client);
    EXPECT_FALSE(resolver.Resolve({90000001, 90000002}, &names, &unknown, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_TRUE(unknown.isEmpty());
    // A 403 is not split: one request, no ids marked unknown, and an error text.
    EXPECT_EQ(requests.size(), 1u);
}

FOXFETCH_ON_BOTH_BACKENDS(EsiNamesTest);

}  // namespace
}  // namespace esitest
