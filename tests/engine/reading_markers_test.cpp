// The texts that stand for "no reading", in English and Romanian: each one
// is a marker whatever language the window shows; readings and look-alikes
// are not.
#include "UnitReadingMarkers.h"
#include "UnitUiLanguage.h"

#include <gtest/gtest.h>

namespace {

struct TMarkerCase {
    const char *language;
    const char *text;
    bool marker;
};

const TMarkerCase kCases[] = {
    {"en", "Read Error", true},
    {"en", "Not active", true},
    {"en", "Pending", true},
    {"en", "Unsupported communication", true},
    {"en", "Plan error: missing plan id", true},
    {"en", "Plan error: ", true}, // no reason: trims to "Plan error:"
    {"en", " Read Error ", true},
    {"en", "\tNot active\r\n", true},
    {"en", "12.5 bar", false},
    {"en", "0", false},
    {"en", "", false},
    {"en", "   ", false},
    {"en", "Plan error", false},
    {"en", "Read Errors", false},
    {"en", "read error", false},
    {"en", "Error", false},
    {"en", "12.5 Pending", false},
    {"ro", "Read Error", true},
    {"ro", "Not active", true},
    {"ro", "Pending", true},
    {"ro", "În așteptare", true},
    {"ro", " În așteptare ", true},
    {"ro", "Unsupported communication", true},
    {"ro", "Plan error: division by zero", true},
    {"ro", "12,5 bar", false},
    {"ro", "În", false},
    {"ro", "", false},
};

class ReadingMarkers : public ::testing::TestWithParam<TMarkerCase> {
protected:
    void SetUp() override
    {
        SetLanguageCatalogFolderOverride(QStringLiteral(KELVANTA_SOURCE_DIR "/languages/"));
        InitUiLanguage(QString::fromLatin1(GetParam().language));
    }
    void TearDown() override
    {
        DoneUiLanguage();
        SetLanguageCatalogFolderOverride(QString());
    }
};

TEST_P(ReadingMarkers, MarkerOrReading)
{
    const TMarkerCase &c = GetParam();
    ASSERT_EQ(CurrentLanguageCode(), QString::fromLatin1(c.language));
    EXPECT_EQ(IsReadingMarker(QString::fromUtf8(c.text)), c.marker) << c.language << " '" << c.text << "'";
}

INSTANTIATE_TEST_SUITE_P(BothLanguages, ReadingMarkers, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<TMarkerCase> &info) {
                             return std::string(info.param.language) + "_" + std::to_string(info.index);
                         });

// The texts the readers write are the markers asked about, and the
// translated "Pending" the dashboard shows is a translation indeed.
TEST(ReadingMarkerTexts, WrittenTextsAreMarkers)
{
    SetLanguageCatalogFolderOverride(QStringLiteral(KELVANTA_SOURCE_DIR "/languages/"));
    InitUiLanguage(QStringLiteral("ro"));
    EXPECT_NE(TranslateUiText(kPending), kPending);
    for (const QString &m : {kReadError, kNotActive, kPending, kUnsupportedCommunication, PlanErrorText(QStringLiteral("x")),
                             TranslateUiText(kPending)})
        EXPECT_TRUE(IsReadingMarker(m)) << m.toStdString();
    EXPECT_EQ(PlanErrorText(QStringLiteral("missing plan id")), QStringLiteral("Plan error: missing plan id"));
    DoneUiLanguage();
    SetLanguageCatalogFolderOverride(QString());
}

// The status line counts only failed device reads as errors.
TEST(ReadingMarkerTexts, FailedDeviceReads)
{
    EXPECT_TRUE(IsFailedDeviceRead(kReadError));
    EXPECT_TRUE(IsFailedDeviceRead(kUnsupportedCommunication));
    EXPECT_FALSE(IsFailedDeviceRead(kNotActive));
    EXPECT_FALSE(IsFailedDeviceRead(PlanErrorText(QStringLiteral("x"))));
    EXPECT_FALSE(IsFailedDeviceRead(QStringLiteral("12.5 bar")));
}

} // namespace
