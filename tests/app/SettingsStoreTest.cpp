/*
 * Checks SettingsStore's static readers, which turn a stored QVariant into a bool, an integer, a
 * number, a text list, a text or a Date. Each scalar case feeds one value to all three scalar
 * readers, so a value typed in memory and the same value as INI text must read alike. The list,
 * text and date readers are checked call by call, with std::nullopt where the value is of the
 * wrong kind.
 */
#include "PelimorApp/SettingsStore.h"

#include <QDateTime>
#include <QStringList>
#include <QVariantList>

#include <gtest/gtest.h>

#include <limits>

using namespace pelimor;

// What an INI file gives back is mostly text; what the in-memory store gives back keeps its kind.
// The readers must agree on both.
TEST(SettingsStore, ScalarReadersConvertLooselyAndAlike) {
    struct Case {
        const char *name;
        QVariant stored;
        bool boolean;
        long long integer;
        double number;
    };
    // Text reads as its leading number: "  42abc" gives 42, and "1e3" gives 1 as an integer but
    // 1000 as a number. Fractions cut toward zero for the integer reader, so 37.9 gives 37 and
    // -2.5 gives -2. Text beyond long long reads as its maximum while the number reader still
    // gives 1e20. "inf", words and lists give zero, though "true" and "YES" read as true.
    const Case cases[] = {
        {"true", QVariant(true), true, 1, 1},
        {"false", QVariant(false), false, 0, 0},
        {"an integer", QVariant(qlonglong(42)), true, 42, 42},
        {"zero", QVariant(0), false, 0, 0},
        {"a fraction", QVariant(37.9), true, 37, 37.9},
        {"a negative fraction", QVariant(-2.5), true, -2, -2.5},
        {"text true", QVariant(QString("true")), true, 0, 0},
        {"text YES", QVariant(QString("YES")), true, 0, 0},
        {"text false", QVariant(QString("false")), false, 0, 0},
        {"text 20", QVariant(QString("20")), true, 20, 20},
        {"text 1800.5", QVariant(QString("1800.5")), true, 1800, 1800.5},
        {"text 0", QVariant(QString("000")), false, 0, 0},
        {"text with a tail", QVariant(QString("  42abc")), true, 42, 42},
        {"text without a number", QVariant(QString("lots")), false, 0, 0},
        {"text infinity", QVariant(QString("inf")), false, 0, 0},
        {"text exponent", QVariant(QString("1e3")), true, 1, 1000},
        {"text too large", QVariant(QString("99999999999999999999")), true,
         std::numeric_limits<long long>::max(), 1e20},
        {"a list", QVariant(QStringList{"1", "2"}), false, 0, 0},
        {"invalid", QVariant(), false, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // EXPECT_DOUBLE_EQ allows for the rounding in values such as 37.9 or 1e20 read back from
        // text.
        EXPECT_EQ(SettingsStore::toBool(c.stored), c.boolean);
        EXPECT_EQ(SettingsStore::toInteger(c.stored), c.integer);
        EXPECT_DOUBLE_EQ(SettingsStore::toNumber(c.stored), c.number);
    }
}

TEST(SettingsStore, ListTextAndDateReaders) {
    using Texts = std::vector<std::string>;
    // A single text reads as a list of one, and an invalid value as an empty list, because that is
    // how an INI file stores those. A list holding anything but text, or a lone number, is
    // refused.
    EXPECT_EQ(SettingsStore::toStringArray(QVariant(QStringList{"claude", "codex"})),
              (Texts{"claude", "codex"}));
    EXPECT_EQ(SettingsStore::toStringArray(QVariant(QString("claude"))), Texts{"claude"})
        << "an INI file keeps a list of one as that one text";
    EXPECT_EQ(SettingsStore::toStringArray(QVariant()), Texts{}) << "and an empty list as an invalid value";
    EXPECT_EQ(SettingsStore::toStringArray(QVariant(QVariantList{QString("a"), QString("b")})),
              (Texts{"a", "b"}));
    EXPECT_EQ(SettingsStore::toStringArray(QVariant(QVariantList{QString("a"), 1})), std::nullopt);
    EXPECT_EQ(SettingsStore::toStringArray(QVariant(3)), std::nullopt);

    // A number turns into its text, but a list has no single text and is refused.
    EXPECT_EQ(SettingsStore::toString(QVariant(QString("dark"))), "dark");
    EXPECT_EQ(SettingsStore::toString(QVariant(5)), "5");
    EXPECT_EQ(SettingsStore::toString(QVariant(QStringList{"a", "b"})), std::nullopt);

    // Dates are seconds since 1970 and keep fractions. They read from a number, numeric text or a
    // QDateTime. Text with a trailing word, a yes-word or a bool is refused, unlike the loose
    // scalar readers above.
    EXPECT_EQ(SettingsStore::toDate(QVariant(1780000000.25)), Date{1780000000.25});
    EXPECT_EQ(SettingsStore::toDate(QVariant(QString("1780000000.25"))), Date{1780000000.25});
    EXPECT_EQ(SettingsStore::toDate(QVariant(QString("64092211200"))), Date{64092211200});
    EXPECT_EQ(SettingsStore::toDate(QVariant(QDateTime::fromSecsSinceEpoch(1780000000, Qt::UTC))),
              Date{1780000000});
    EXPECT_EQ(SettingsStore::toDate(QVariant(QString("1780000000 seconds"))), std::nullopt);
    EXPECT_EQ(SettingsStore::toDate(QVariant(QString("true"))), std::nullopt);
    EXPECT_EQ(SettingsStore::toDate(QVariant(true)), std::nullopt);
}
