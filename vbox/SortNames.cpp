// SPDX-License-Identifier: GPL-3.0-or-later

#include "vbox/VMTables.h"

#include <algorithm>
#include <numeric>
#include <vector>

namespace {

// The text as Unicode code points after canonical composition. Comparing code
// points rather than UTF-16 units keeps characters beyond the BMP in their
// place relative to U+E000..U+FFFF.
QList<uint> sortKey(const QString& name, SortOrder order) {
    const QString folded = order == SortOrder::CaseInsensitive ? name.toLower() : name;
    return folded.normalized(QString::NormalizationForm_C).toUcs4();
}

} // namespace

void sortNames(QStringList& names, SortOrder order) {
    std::vector<QList<uint>> keys;
    keys.reserve(static_cast<size_t>(names.size()));
    for (const QString& name : names)
        keys.push_back(sortKey(name, order));
    std::vector<qsizetype> positions(keys.size());
    std::iota(positions.begin(), positions.end(), 0);
    std::stable_sort(positions.begin(), positions.end(), [&](qsizetype a, qsizetype b) {
        const auto& ka = keys[static_cast<size_t>(a)];
        const auto& kb = keys[static_cast<size_t>(b)];
        return std::lexicographical_compare(ka.begin(), ka.end(), kb.begin(), kb.end());
    });
    QStringList sorted;
    sorted.reserve(names.size());
    for (const qsizetype position : positions)
        sorted.append(names.at(position));
    names = sorted;
}
