#include "appserver/pdf/chartext.h"
#include "dataset/errors.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace vx::pdf;

// Checks that toCharText maps each byte to one character whose code equals the byte. It also
// checks that the text turns back into the same bytes after a round trip through compact JSON, NUL
// and the other control bytes included.
TEST(CharText, EveryByteValueSurvivesTheJsonAnswerAndBack) {
    QByteArray bytes;
    // Two rounds of 0–255 give 512 bytes, so the size check also covers repeated values.
    for (int round = 0; round < 2; ++round)
        for (int b = 0; b < 256; ++b)
            bytes.append(char(b));
    const QString text = toCharText(bytes);
    ASSERT_EQ(text.size(), bytes.size());
    for (int b = 0; b < 256; ++b)
        ASSERT_EQ(text.at(b).unicode(), b) << "byte " << b;

    // The answer travels as {"result":["<text>"]} encoded as UTF-8 JSON.
    const QByteArray wire =
        QJsonDocument(QJsonObject{{"result", QJsonArray{text}}}).toJson(QJsonDocument::Compact);
    const QJsonDocument back = QJsonDocument::fromJson(wire);
    ASSERT_TRUE(back.isObject());
    const QString received = back.object().value("result").toArray().at(0).toString();
    EXPECT_EQ(fromCharText(received), bytes);
}

TEST(CharText, CharacterAboveByteRangeIsRefused) {
    // An empty text decodes to no bytes, while a single character above 255 (here the ż) must
    // throw vx::Error.
    EXPECT_EQ(fromCharText(QString()), QByteArray());
    EXPECT_THROW(fromCharText(QStringLiteral("%PDF-ż")), vx::Error);
}
