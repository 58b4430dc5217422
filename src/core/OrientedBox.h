// A rotated rectangle for separating-axis tests: four corners in order around the box. Projections are formed
// in double precision and compared in single precision; boxes that only touch do not overlap.
#pragma once

class CInstance;

struct OrientedBox
{
    double corners[4][2];

    // Unit normals of the edges 0-1 and 1-2 (single precision).
    void GetAxes(float axes[2][2]) const;
    bool Overlaps(const OrientedBox& other) const;
    // Scales the box's x coordinates in place (callers pass a box made for this one test).
    bool OverlapsEllipse(double cx, double cy, float rx, float ry);
    bool OverlapsLine(double x1, double y1, double x2, double y2) const;
};

// The instance's collision sprite box after its transform (the collision sprite must exist).
OrientedBox CInstance_GetOrientedBox(CInstance* instance);
