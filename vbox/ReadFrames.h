// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "support/ToolOutcome.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>
#include <cstddef>
#include <functional>

// Takes apart what the machine reader (bramblet-readvms) printed: one frame per
// machine, each giving the machine's UUID, how its run ended and the exact
// lengths of what it printed. The reader runs as the machines' user, so its
// output is read as strictly as anything else of theirs: a line that does not
// check out (another token, a UUID not asked for or given twice, a length out
// of bounds, a closing line that does not match) ends the reading, and every
// machine without a frame by then is an error, never bound to another's text.
class ReadFrames {
public:
    // The standard output kept per machine, and the standard error the reader keeps.
    static constexpr qsizetype kOutputCap = 16 * 1024 * 1024;
    static constexpr qsizetype kErrorCap = 64 * 1024;

    ReadFrames(const QByteArray& token, const QStringList& uuids);

    // Takes the next bytes of the reader's output; each machine whose frame
    // checked out is handed to `framed` with how its run went.
    void feed(const char* data, std::size_t size,
              const std::function<void(const QString& uuid, const ToolOutcome&)>& framed);

    // After the run: empty when the closing line came after every machine's
    // frame and nothing followed it, else what went wrong.
    QString fault() const;
    // The machines asked for that got no frame that checked out.
    QStringList unframed() const;

private:
    bool takeHeader(qsizetype lineEnd);
    void takeFrame(const std::function<void(const QString&, const ToolOutcome&)>& framed);
    void breakOff(const QString& why);

    QByteArray m_token;
    QHash<QString, bool> m_framed; // each UUID asked for -> whether it has its frame
    QStringList m_order;
    QByteArray m_pending;
    // The frame being read: its UUID, how it ended and the two lengths.
    QString m_uuid;
    QByteArray m_how;
    qsizetype m_outputLength = -1;
    qsizetype m_errorLength = 0;
    bool m_done = false;
    QString m_broken;
};
