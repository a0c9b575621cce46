// SPDX-License-Identifier: GPL-3.0-or-later
// apply's document reader on any bytes: it returns (a hang is a fault the
// fuzzer reports as a timeout), reads nothing outside the text (the
// sanitizers), and what it accepts is a JSON object it accepts again once
// written out.
#include "cli/DocumentReader.h"

#include <QJsonDocument>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray text(reinterpret_cast<const char*>(data), qsizetype(size));
    DocumentReader::strictnessError(text);
    QString error;
    const auto document = DocumentReader::read(text, &error);
    if (document.has_value() == !error.isEmpty()) {
        std::fprintf(stderr, "an answer and an error at once, or neither\n");
        std::abort();
    }
    if (document) {
        QString again;
        if (!DocumentReader::read(QJsonDocument(*document).toJson(), &again)) {
            std::fprintf(stderr, "the document written out is refused: %s\n", qPrintable(again));
            std::abort();
        }
    }
    return 0;
}
