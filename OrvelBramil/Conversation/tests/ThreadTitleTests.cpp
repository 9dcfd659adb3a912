#include "ConversationTestSupport.h"

#include "OrvelBramil/Conversation/ThreadSummary.h"
#include "OrvelBramil/Foundation/Json.h"

#include <QJsonArray>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace orvel {
namespace {

using namespace Qt::StringLiterals;

// The table and its expected titles: data/title_oracle.json, written by
//   cd data && python3 make_title_oracle.py > title_oracle.json
// from Python's `regex` module (\p{White_Space} words, \X characters), so the
// expectations do not share Qt's notion of either.
TEST(ThreadTitle, MatchesTheRegexOracle) {
    const auto table = parseJson(test::readBytes(OB_TEST_DATA_DIR "/title_oracle.json"));
    ASSERT_TRUE(table && table->isArray());
    ASSERT_GE(table->toArray().size(), 10);
    for (const QJsonValue& row : table->toArray()) {
        const QJsonObject object = row.toObject();
        EXPECT_EQ(threadTitle(object["text"_L1].toString()).toStdString(), object["title"_L1].toString().toStdString())
            << object["name"_L1].toString().toStdString();
    }
}

}  // namespace
}  // namespace orvel
