#pragma once
// Helpers of the control tests: recorders for boxes and the desktop, screenshots, and
// comparing what a control shows with a picture.
#include <QImage>
#include <QWidget>
#include <gtest/gtest.h>
#include <memory>
#include <string>

#include "controls/Pictures.h"
#include "platform/runtime/Alerts.h"
#include "platform/runtime/Desktop.h"
#include "support/TestEnv.h"

// Installs an alert and a desktop recorder for the test's lifetime.
class RecordingTest : public ::testing::Test {
protected:
    void SetUp() override {
        alerts = std::make_shared<rt::AlertRecorder>();
        desktop = std::make_shared<rt::DesktopRecorder>();
        rt::Alerts::SetBackend(alerts);
        rt::Desktop::SetBackend(desktop);
    }
    void TearDown() override {
        rt::Alerts::SetBackend(nullptr);
        rt::Desktop::SetBackend(nullptr);
    }
    std::shared_ptr<rt::AlertRecorder> alerts;
    std::shared_ptr<rt::DesktopRecorder> desktop;
};

inline QImage Shot(QWidget& w) { return w.grab().toImage().convertToFormat(QImage::Format_RGB32); }

inline void SaveShot(const QImage& img, const std::string& name) {
    img.save(QString::fromStdString((testenv::ArtifactDir() / (name + ".png")).string()));
}

// True when the image shows the picture (its opaque pixels) with its top left at (x, y).
inline bool Shows(const QImage& img, const PicturePtr& pic, int x, int y) {
    if (!pic) return false;
    const QImage& p = pic->Image();
    for (int py = 0; py < p.height(); ++py)
        for (int px = 0; px < p.width(); ++px) {
            QRgb want = p.pixel(px, py);
            if (qAlpha(want) != 255) continue;
            if (x + px >= img.width() || y + py >= img.height()) return false;
            if ((img.pixel(x + px, y + py) & 0xFFFFFF) != (want & 0xFFFFFF)) return false;
        }
    return true;
}

inline QRgb Rgb(const QImage& img, int x, int y) { return img.pixel(x, y) & 0xFFFFFF; }
