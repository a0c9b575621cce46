// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>
#include <QThread>
#include <memory>

// Qt finds out what an image file is by asking every image format plug-in it
// has, and loads them all for that the first time. The menu bar asks so for
// one of its own icons before the window's first frame; this does it on
// another thread meanwhile, so that the window's thread finds them loaded.
// Waits for that thread when it goes.
class ImageFormatWarmUp {
public:
    // Starts reading the format of `imageFile` (any image; the app's icon).
    explicit ImageFormatWarmUp(const QString& imageFile);
    ~ImageFormatWarmUp();

    ImageFormatWarmUp(const ImageFormatWarmUp&) = delete;
    ImageFormatWarmUp& operator=(const ImageFormatWarmUp&) = delete;

private:
    std::unique_ptr<QThread> m_thread;
};
