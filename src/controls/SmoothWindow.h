#pragma once
// Window base class with a sliding resize (one point of the frame stays put) and a switch
// for the minimise (collapse) box; and the toolbox calls behind them.
#include <QDialog>
#include <QMainWindow>

#include "platform/carbon/ProcessManager.h"
#include "platform/carbon/ToolboxTypes.h"

namespace CarbonDeclares {
// Shows (true) or hides (false) the window's collapse box.
void SetWindowCollapseWidget(QWidget* window, bool value);
// Makes this program the front process: all its windows come in front of other programs'.
void BringAllWindowsToFront();
// Slides the window to the new content size; anchor 0 to 7 names the point of the frame that
// stays fixed (0 top-left, 1 top-right, 2 bottom-left, 3 bottom-right, 4 middle of the top
// edge, 5 of the left, 6 of the bottom, 7 of the right). Any other anchor resizes in place.
void SmoothResize(QWidget* window, int newWidth, int newHeight, int anchor);
hitoolbox::ProcessSerialNumber GetCurrentProcess();
}  // namespace CarbonDeclares

// The base of the program's windows; Base is the Qt window class it extends.
template <class Base>
class SmoothWindowOf : public Base {
public:
    using Base::Base;

    // Grows (or shrinks) the window by the deltas with a slide, top-right corner fixed.
    void SmoothResize(int deltaWidth, int deltaHeight) {
        CarbonDeclares::SmoothResize(this, this->width() + deltaWidth, this->height() + deltaHeight, 1);
    }
    static hitoolbox::Rect MakeRect(int left, int top, int width, int height) {
        hitoolbox::Rect r;
        r.top = int16_t(top);
        r.left = int16_t(left);
        r.bottom = int16_t(top + height);
        r.right = int16_t(left + width);
        return r;
    }
    void SetMinimizeButton(bool value) { CarbonDeclares::SetWindowCollapseWidget(this, value); }
};

using SmoothWindow = SmoothWindowOf<QMainWindow>;
// The same base for windows that run as dialogs (sheets).
using SmoothDialog = SmoothWindowOf<QDialog>;
