// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QList>
#include <QString>
#include <ostream>

// Machine names an ordinary user may give, meant to break whatever reads them:
// shell syntax, quotes, line breaks, terminal controls, bidirectional
// overrides, format placeholders, markup and sheer length. `FAKE_LINE` holds
// the placeholder {UUID}, to be replaced by another machine's UUID.
struct HostileName {
    const char* label;
    QString name;
};

QList<HostileName> hostileNames();

// For test names and failure messages: the label, not the bytes.
inline void PrintTo(const HostileName& name, std::ostream* out) {
    *out << name.label;
}

// A name that ends one listing line and forges the next: `"<this>" {UUID}`.
QString fakeListingLine(const QString& otherUuid);

// True when the text holds a character a terminal would act on (other than the
// line feed): C0 controls, DEL, C1 controls or a bidirectional control.
bool hasRawControl(const QString& text);
