// SPDX-License-Identifier: GPL-3.0-or-later

#include "vbox/StopType.h"

#include "vbox/VMTables.h"

namespace StopType {

const QStringList& all() {
    static const QStringList types{QStringLiteral("disabled"), QStringLiteral("savestate"),
                                   QStringLiteral("poweroff"), QStringLiteral("acpishutdown")};
    return types;
}

std::optional<QString> parse(const QString& text) {
    // Returns the entry from all(), not the given text, so "PowerOff" comes back as "poweroff"; an
    // empty or unknown text matches nothing.
    for (const QString& type : all())
        if (type.compare(text, Qt::CaseInsensitive) == 0)
            return type;
    return std::nullopt;
}

QString forAutostart() {
    return QStringLiteral("acpishutdown");
}

QString kept(const vm_attrib& record) {
    // Both tests must hold: a machine not set to autostart whose record says "poweroff" still gets
    // "acpishutdown".
    if (record.autostart && !record.stopType.isEmpty())
        return record.stopType;
    return forAutostart();
}

} // namespace StopType
