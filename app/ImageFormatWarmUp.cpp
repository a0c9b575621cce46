// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/ImageFormatWarmUp.h"

#include <QImageReader>

ImageFormatWarmUp::ImageFormatWarmUp(const QString& imageFile)
    : m_thread(QThread::create([imageFile] { QImageReader(imageFile).format(); })) {
    m_thread->start();
}

ImageFormatWarmUp::~ImageFormatWarmUp() {
    // Destroying a QThread that still runs is an error in Qt, so the destructor waits.
    m_thread->wait();
}
