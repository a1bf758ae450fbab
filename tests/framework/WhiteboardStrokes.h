// Whiteboard strokes for tests: a stroke points at its points, which live as long as this.
#pragma once

#include <deque>
#include <vector>

#include "kx/IMultiWhiteBoard.h"

namespace kx::wbtest {

class StrokeShapes {
public:
    whiteboard::Stroke Shape(int32_t kind, uint32_t argb, int32_t width,
                             std::vector<whiteboard::Point> points, uint32_t page = 1) {
        kept_.push_back(std::move(points));
        whiteboard::Stroke s;
        s.pageId = page;
        s.kind = kind;
        s.argb = argb;
        s.width = width;
        s.points = kept_.back().data();
        s.pointCount = static_cast<int32_t>(kept_.back().size());
        return s;
    }

private:
    std::deque<std::vector<whiteboard::Point>> kept_;
};

}  // namespace kx::wbtest
