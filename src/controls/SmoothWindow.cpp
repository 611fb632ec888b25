/*
 * Wraps toolbox window calls: switching the collapse box, bringing this process to the front, and
 * a sliding resize that keeps one point of the frame fixed. SmoothResize shifts the toolbox frame
 * rectangle and the Qt position by the same deltas, animates the frame, then sets the Qt geometry
 * to match.
 */
#include "controls/SmoothWindow.h"

#include <cmath>

#include "platform/carbon/WindowManager.h"

namespace CarbonDeclares {

void SetWindowCollapseWidget(QWidget* window, bool value) {
    using namespace hitoolbox;
    // The second argument lists the attributes to set and the third those to clear.
    if (value) ChangeWindowAttributes(window, kWindowCollapseBoxAttribute, 0);
    else ChangeWindowAttributes(window, 0, kWindowCollapseBoxAttribute);
}

hitoolbox::ProcessSerialNumber GetCurrentProcess() {
    hitoolbox::ProcessSerialNumber psn;
    hitoolbox::GetCurrentProcess(&psn);
    return psn;
}

void BringAllWindowsToFront() {
    hitoolbox::ProcessSerialNumber psn = GetCurrentProcess();
    hitoolbox::SetFrontProcess(&psn);
}

void SmoothResize(QWidget* window, int newWidth, int newHeight, int anchor) {
    using namespace hitoolbox;
    if (!window) return;
    Rect r;
    GetWindowBounds(window, kWindowStructureRgn, &r);
    double top = r.top, left = r.left, bottom = r.bottom, right = r.right;
    double T = window->geometry().top(), L = window->geometry().left();
    // The deltas are of the content size: with anchor 1 and a width going from 300 to 320, left
    // and L both move 20 to the left while right stays.
    double dW = newWidth - window->width(), dH = newHeight - window->height();
    switch (anchor) {
    case 0: right += dW; bottom += dH; break;
    case 1: left -= dW; bottom += dH; L -= dW; break;
    case 2: top -= dH; right += dW; T -= dH; break;
    case 3: top -= dH; left -= dW; T -= dH; L -= dW; break;
    // Middle anchors split the delta: widening by 15 moves each side 7.5, which lround later turns
    // into whole pixels.
    case 4: left -= dW / 2; right += dW / 2; bottom += dH; L -= dW / 2; break;
    case 5: top -= dH / 2; bottom += dH / 2; right += dW; T -= dH / 2; break;
    case 6: top -= dH; left -= dW / 2; right += dW / 2; T -= dH; L -= dW / 2; break;
    case 7: top -= dH / 2; bottom += dH / 2; left -= dW; T -= dH / 2; L -= dW; break;
    default: break;
    }
    auto whole = [](double v) { return int16_t(std::lround(v)); };
    r.top = whole(top);
    r.left = whole(left);
    r.bottom = whole(bottom);
    r.right = whole(right);
    TransitionWindow(window, kWindowSlideTransitionEffect, kWindowResizeTransitionAction, &r);
    window->setGeometry(int(std::lround(L)), int(std::lround(T)), newWidth, newHeight);
    window->update();
}

}  // namespace CarbonDeclares
