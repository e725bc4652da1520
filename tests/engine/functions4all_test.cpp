#include "TestSupport.h"
#include "functions4all.h"

TEST(SqlQuote, DoublesInnerQuotes)
{
    EXPECT_EQ(SqlQuote(QStringLiteral("O'Neil")), QStringLiteral("'O''Neil'"));
}
