// SPDX-License-Identifier: GPL-3.0-or-later

#include "vbox/VMTables.h"

#include <gtest/gtest.h>

namespace {

// The list is taken by value and sorted in place, so each case's input stays unchanged for the
// failure message.
QStringList sorted(QStringList names, SortOrder order) {
    sortNames(names, order);
    return names;
}

const QString precomposed = QString::fromUtf8("\u00e9mile");     // émile
const QString decomposed = QString::fromUtf8("e\u0301mile");     // e + combining acute
const QString upperAccent = QString::fromUtf8("\u00c9mile");     // Émile
// In UTF-16 this string begins with the high surrogate 0xD83D, which is below 0xFF21, so comparing
// code units would put it before `fullwidthA`. By code point, 0x1F600 is above 0xFF21.
const QString beyondBmp = QString::fromUtf8("\U0001F600 smile"); // U+1F600, a surrogate pair
const QString fullwidthA = QString::fromUtf8("\uFF21");          // U+FF21, above every surrogate

} // namespace

TEST(SortNames, OrdersAsDocumented) {
    struct Case {
        const char* what;
        QStringList input;
        SortOrder order;
        QStringList expected;
    };
    // In ordinal order, "Beta" and "Zed" come before "ann" because 'B' (0x42) and 'Z' (0x5A) are
    // below 'a' (0x61), and a space (0x20) comes before any letter. The cases expecting input
    // order for names equal ignoring case require a stable sort.
    const QList<Case> cases = {
        {"machines ignore case",
         {"Zed", "ann", "Beta"},
         SortOrder::CaseInsensitive,
         {"ann", "Beta", "Zed"}},
        {"users by code point", {"Zed", "ann", "Beta"}, SortOrder::Ordinal, {"Beta", "Zed", "ann"}},
        {"equal ignoring case keep input order",
         {"web", "Alpha", "Web", "WEB"},
         SortOrder::CaseInsensitive,
         {"Alpha", "web", "Web", "WEB"}},
        {"equal ignoring case keep input order (reversed)",
         {"Web", "web"},
         SortOrder::CaseInsensitive,
         {"Web", "web"}},
        {"a proper prefix first", {"abc", "ab", "a"}, SortOrder::Ordinal, {"a", "ab", "abc"}},
        {"blanks before letters", {"b", " b", "a b"}, SortOrder::Ordinal, {" b", "a b", "b"}},
        // Uncomposed, e + U+0301 would sort before f; composed, U+00E9 sorts after it.
        {"composed and decomposed forms are equal",
         {decomposed, "f", precomposed},
         SortOrder::Ordinal,
         {"f", decomposed, precomposed}},
        {"and equal when composed the other way round",
         {precomposed, decomposed},
         SortOrder::Ordinal,
         {precomposed, decomposed}},
        {"lower-casing reaches accented capitals",
         {"zed", upperAccent, precomposed},
         SortOrder::CaseInsensitive,
         {"zed", upperAccent, precomposed}},
        {"accented capitals after ASCII in ordinal order",
         {upperAccent, "Zed", "ann"},
         SortOrder::Ordinal,
         {"Zed", "ann", upperAccent}},
        {"code points, not UTF-16 units",
         {beyondBmp, fullwidthA},
         SortOrder::Ordinal,
         {fullwidthA, beyondBmp}},
        {"empty list", {}, SortOrder::CaseInsensitive, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(sorted(c.input, c.order), c.expected) << c.what;
}

// Names are compared in composed form: é (0xE9) sorts after 'w' and 'z', so the decomposed name
// comes last. It still comes back decomposed, six UTF-16 units rather than the five of
// `precomposed`.
TEST(SortNames, KeepsTheNamesAsTheyWere) {
    const QStringList names{decomposed, "Zed", "WEB"};
    const QStringList result = sorted(names, SortOrder::CaseInsensitive);
    EXPECT_EQ(result, (QStringList{"WEB", "Zed", decomposed}));
    EXPECT_EQ(result.last().size(), decomposed.size()) << "the decomposed form stays decomposed";
}
