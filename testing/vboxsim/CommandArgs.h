// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// What every simulated VBoxManage command shares: its exit codes, the option
// walker and a few readers of option values.

#include "Output.h"

#include <QDir>
#include <QString>
#include <QStringList>
#include <cstdio>
#include <optional>

namespace SimCommand {

constexpr int Success = 0;
constexpr int Failure = 1;
constexpr int SyntaxError = 2;

inline int syntaxError(const QString& message) {
    printError(message);
    return SyntaxError;
}

// Walks the arguments the way VirtualBox's option parser does: "--opt value"
// and "--opt=value" are the same.
class Arguments {
public:
    explicit Arguments(QStringList list) : m_list(std::move(list)) {}
    bool atEnd() const { return m_index >= m_list.size(); }
    QString next() { return m_list.at(m_index++); }

    // For an option that takes a value: the value, or nothing when it is missing.
    std::optional<QString> value(QString& option) {
        const qsizetype equals = option.indexOf(QLatin1Char('='));
        if (option.startsWith(QStringLiteral("--")) && equals > 0) {
            const QString inlineValue = option.mid(equals + 1);
            option.truncate(equals);
            return inlineValue;
        }
        if (atEnd())
            return std::nullopt;
        return next();
    }

    // The option's name without any "=value" part.
    static QString name(const QString& option) {
        const qsizetype equals = option.indexOf(QLatin1Char('='));
        return option.startsWith(QStringLiteral("--")) && equals > 0 ? option.left(equals) : option;
    }

private:
    QStringList m_list;
    qsizetype m_index = 0;
};

inline void printProgress() {
    fputs("0%...10%...20%...30%...40%...50%...60%...70%...80%...90%...100%\n", stderr);
}

inline QString homeFolder() {
    const QString home = qEnvironmentVariable("HOME");
    return home.isEmpty() ? QDir::homePath() : home;
}

// VirtualBox reads an unsigned 32-bit option value in decimal, or in hex with 0x.
inline std::optional<quint32> parseUInt32(const QString& text) {
    bool ok = false;
    const qulonglong value = text.startsWith(QStringLiteral("0x"), Qt::CaseInsensitive)
                                 ? text.mid(2).toULongLong(&ok, 16)
                                 : text.toULongLong(&ok, 10);
    if (!ok || text.isEmpty() || !text.at(0).isDigit() || value > 0xffffffffULL)
        return std::nullopt;
    return static_cast<quint32>(value);
}

} // namespace SimCommand
