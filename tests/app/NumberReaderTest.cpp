/*
 * Checks the Read* functions that turn text into a byte, 16-, 32- and 64-bit integers, currency or
 * a double. Each reads the leading number of the text, with "." as the point and an optional
 * exponent. Text with no number reads as 0, the integer readers round halves to even, and a value
 * the target cannot hold throws RunTimeError. GermanNumericLocale switches the C numeric locale so
 * one test can show that the point stays the separator under any locale.
 */
#include <gtest/gtest.h>

#include <QLocale>
#include <QProcess>
#include <QTemporaryDir>
#include <clocale>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>

#include "app/NumberReader.h"
#include "app/RunTimeError.h"

namespace {

// A text and the integer it must read as.
struct WholeCase {
    const char* text;
    std::int64_t expected;
};

// Leading number, "." as the point, halves to the even neighbour.
const WholeCase kInt32Cases[] = {
    {"", 0},
    {"abc", 0},
    {"  42", 42},
    {"\t-17", -17},
    {"+8", 8},
    {"12abc", 12},
    {"12,7", 12},  // a comma ends the number
    {"2.5", 2},
    {"3.5", 4},
    {"-2.5", -2},
    {"-3.5", -4},
    {"2.5000001", 3},
    {"2.49999", 2},
    {"0.5", 0},
    {".7", 1},
    {"-.5", 0},
    {"1e3", 1000},  // an exponent is read with its number
    {"25E-1", 2},
    {"-1.5e+1", -15},
    {"0e999999", 0},
    {"7e-999999", 0},
    {"1e", 1},  // no exponent digits: the "e" ends the number
    {"2147483647", 2147483647},
    {"-2147483648", -2147483648LL},
    {"2147483646.5", 2147483646},
    {"-2147483647.5", -2147483648LL},
};

// Some worked cases: "25E-1" is 2.5 and rounds to the even 2. "-2147483647.5" rounds to the even
// -2147483648, still in range. ".7" rounds to 1. "0e999999" and "7e-999999" read as 0 without
// overflowing.
TEST(NumberReader, Int32TakesTheLeadingNumberAndRoundsHalvesToEven) {
    for (const WholeCase& c : kInt32Cases) {
        // The quotes around the text in the failure message make leading blanks visible.
        EXPECT_EQ(ReadInt32(QString::fromLatin1(c.text)), c.expected) << '"' << c.text << '"';
    }
}

TEST(NumberReader, ValuesOutsideTheColumnRangeAreAFailureNotAWrap) {
    // "2147483647.5" rounds half to even, giving 2147483648, one past the 32-bit top, whereas
    // "2146483646.5"-style values such as "2147483646.5" round to the even 2147483646 and pass.
    const char* const int32Overflows[] = {"2147483648", "-2147483649", "2147483647.5", "4294967296",
                                          "99999999999999999999999"};
    for (const char* text : int32Overflows) {
        try {
            (void)ReadInt32(QString::fromLatin1(text));
            ADD_FAILURE() << "no failure for " << text;
        } catch (const RunTimeError& error) {
            EXPECT_EQ(error.number(), RunTimeError::kOverflow);
            EXPECT_EQ(error.description(), QStringLiteral("Overflow"));
        }
    }
    EXPECT_THROW((void)ReadByte(u"256"), RunTimeError);
    EXPECT_THROW((void)ReadByte(u"-1"), RunTimeError);
    // "-0.4" rounds to 0, which is inside the byte range, so a small negative fraction is not an
    // error.
    EXPECT_EQ(ReadByte(u"-0.4"), 0);
    EXPECT_EQ(ReadByte(u"255"), 255);
    EXPECT_THROW((void)ReadInt16(u"32768"), RunTimeError);
    EXPECT_EQ(ReadInt16(u"-32768"), -32768);
    EXPECT_EQ(ReadInt64(u"-9223372036854775808"), std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(ReadInt64(u"9223372036854775807"), std::numeric_limits<std::int64_t>::max());
    EXPECT_THROW((void)ReadInt64(u"9223372036854775808"), RunTimeError);
    // This is one raw unit past the currency top, which is int64 max counted in ten-thousandths.
    EXPECT_THROW((void)ReadCurrency(u"922337203685477.5808"), RunTimeError);
}

// A number no column holds refuses its row: it never becomes another number. Infinity and a
// value beyond the range are "Overflow", NaN a "Type mismatch".
TEST(NumberReader, NumbersNoColumnHoldsFailEveryReader) {
    struct Case {
        const char* text;
        std::int64_t number;
    };
    const Case cases[] = {
        {"1e400", RunTimeError::kOverflow},    {"-1e400", RunTimeError::kOverflow},
        {"Infinity", RunTimeError::kOverflow}, {"-inf", RunTimeError::kOverflow},
        {"NaN", RunTimeError::kTypeMismatch},  {" nan", RunTimeError::kTypeMismatch},
    };
    using Reader = std::function<void(QStringView)>;
    // Every reader runs every case. This includes ReadDouble, which must refuse infinity and NaN
    // rather than return them.
    const std::pair<const char*, Reader> readers[] = {
        {"ReadByte", [](QStringView t) { (void)ReadByte(t); }},
        {"ReadInt16", [](QStringView t) { (void)ReadInt16(t); }},
        {"ReadInt32", [](QStringView t) { (void)ReadInt32(t); }},
        {"ReadInt64", [](QStringView t) { (void)ReadInt64(t); }},
        {"ReadCurrency", [](QStringView t) { (void)ReadCurrency(t); }},
        {"ReadDouble", [](QStringView t) { (void)ReadDouble(t); }},
    };
    for (const auto& [name, read] : readers) {
        for (const Case& c : cases) {
            // The trace names both the reader and the text, since one loop covers all 36 pairs.
            SCOPED_TRACE(std::string(name) + " \"" + c.text + '"');
            try {
                read(QString::fromLatin1(c.text));
                ADD_FAILURE() << "no failure";
            } catch (const RunTimeError& error) {
                EXPECT_EQ(error.number(), c.number);
            }
        }
    }
    // Just beyond each range with an exponent too; the top of the currency's range is exact.
    EXPECT_THROW((void)ReadInt64(u"1E19"), RunTimeError);
    // 9.223372036854775808e14 is int64 max plus one raw unit, while the ...807e14 text lands
    // exactly on raw int64 max. The exponent is therefore applied without losing a digit.
    EXPECT_THROW((void)ReadCurrency(u"9.223372036854775808e14"), RunTimeError);
    EXPECT_EQ(ReadCurrency(u"9.223372036854775807e14").raw(),
              std::numeric_limits<std::int64_t>::max());
    // 2.147483648e9 is 2^31, one past the int32 top, while its negative is exactly the int32
    // minimum.
    EXPECT_THROW((void)ReadInt32(u"2.147483648e9"), RunTimeError);
    EXPECT_EQ(ReadInt32(u"-2.147483648e9"), std::numeric_limits<std::int32_t>::min());
    EXPECT_EQ(ReadCurrency(u"1.23456e2").toFixedString(), QStringLiteral("123.4560"));
    EXPECT_DOUBLE_EQ(ReadDouble(u"2.5e-3"), 0.0025);
}

TEST(NumberReader, LargeIdsAndCurrencyKeepEveryDigit) {
    // 2940527812 is beyond the int32 range but fits int64 and the currency's whole part exactly.
    EXPECT_EQ(ReadInt64(u"2940527812"), 2940527812LL);
    EXPECT_EQ(ReadCurrency(u"2940527812").toWhole(), 2940527812LL);
    EXPECT_EQ(ReadCurrency(u"-1234567.89").toFixedString(), QStringLiteral("-1234567.8900"));
    EXPECT_EQ(ReadCurrency(u"0.00005").raw(), 0);  // half to even
    EXPECT_EQ(ReadCurrency(u"0.00015").raw(), 2);
    EXPECT_EQ(ReadCurrency(u"").raw(), 0);
    // ReadDouble also stops at the first character that cannot continue the number: "1.25m3" gives
    // 1.25, and "x" gives 0.
    EXPECT_DOUBLE_EQ(ReadDouble(u"1.25m3"), 1.25);
    EXPECT_DOUBLE_EQ(ReadDouble(u"-.5"), -0.5);
    EXPECT_DOUBLE_EQ(ReadDouble(u"x"), 0.0);
}

// Switches LC_NUMERIC to German for its lifetime. Where the locale is not installed it is built
// into a temporary folder with localedef, so the case runs on a bare machine too.
class GermanNumericLocale {
public:
    // The current LC_NUMERIC name is saved for the destructor, with "C" used when the query
    // returns null. If de_DE.UTF-8 cannot be set, localedef compiles it into the temporary folder,
    // LOCPATH points the C library there, and setlocale is tried once more.
    GermanNumericLocale() {
        const char* previous = std::setlocale(LC_NUMERIC, nullptr);
        m_saved = previous ? previous : "C";
        m_active = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
        if (!m_active && m_folder.isValid()) {
            const int rc = QProcess::execute(
                QStringLiteral("localedef"),
                {QStringLiteral("-i"), QStringLiteral("de_DE"), QStringLiteral("-f"),
                 QStringLiteral("UTF-8"), m_folder.filePath(QStringLiteral("de_DE.UTF-8"))});
            if (rc == 0) {
                qputenv("LOCPATH", m_folder.path().toLocal8Bit());
                m_active = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
            }
        }
    }
    // Restores the saved numeric locale and removes LOCPATH. The locale is restored in the
    // destructor body, before the folder member is destroyed.
    ~GermanNumericLocale() {
        std::setlocale(LC_NUMERIC, m_saved.c_str());
        qunsetenv("LOCPATH");
    }
    // False when no German locale could be set. In that case only the Qt default locale differs.
    bool active() const { return m_active; }

private:
    // Holds the locale compiled by localedef for as long as this object lives.
    QTemporaryDir m_folder;
    std::string m_saved;
    bool m_active = false;
};

// A German desktop writes "123.456,78"; the documents still use the point.
TEST(NumberReader, PointIsTheDecimalSeparatorUnderAGermanLocale) {
    // A default-constructed QLocale is the current default, so this saves it for restoring at the
    // end.
    const QLocale previousDefault;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const GermanNumericLocale german;
    if (german.active()) {
        // Confirms the switch took effect: the German C locale uses a comma as the decimal point.
        EXPECT_EQ(std::localeconv()->decimal_point, std::string(","));
    }

    EXPECT_EQ(ReadCurrency(u"123456.78").toFixedString(), QStringLiteral("123456.7800"));
    EXPECT_DOUBLE_EQ(ReadDouble(u"123456.78"), 123456.78);
    // "123456.78" rounds to 123457. "123456,78" stops at the comma and gives 123456, so a comma
    // never acts as a decimal point.
    EXPECT_EQ(ReadInt32(u"123456.78"), 123457);
    EXPECT_EQ(ReadInt32(u"123456,78"), 123456);

    QLocale::setDefault(previousDefault);
    // The skip comes after the checks, so they have already run under the Qt default alone.
    if (!german.active()) {
        GTEST_SKIP() << "no German C locale could be made; checked under the Qt default only";
    }
}

}  // namespace
