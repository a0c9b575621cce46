// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>

// A folder only this run can use, for the files the program writes with the
// user's own rights and root then moves into system folders. It has an
// unpredictable name and mode 0700, so no other local user can plant, swap or
// read a file in it before root moves it. It is removed with everything in it
// when the object goes away.
class PrivateWorkFolder {
public:
    // Creates the folder beneath `parent` (the system's temporary folder).
    explicit PrivateWorkFolder(const QString& parent);
    ~PrivateWorkFolder();
    PrivateWorkFolder(const PrivateWorkFolder&) = delete;
    PrivateWorkFolder& operator=(const PrivateWorkFolder&) = delete;

    bool isValid() const { return !m_path.isEmpty(); }
    QString path() const { return m_path; }

    // Writes the text as UTF-8 to a new file of that name in the folder and
    // returns its path; empty text when the file exists already (it is never
    // written through, nor through a link) or cannot be written whole.
    QString writeNewFile(const QString& name, const QString& text) const;
    // Copies the file at `source` the same way, with the given permission bits;
    // empty text when the source cannot be read whole or the copy not made.
    QString copyNewFile(const QString& name, const QString& source, uint mode) const;

private:
    QString writeNew(const QString& name, const QByteArray& bytes, uint mode) const;

    QString m_path;
};
