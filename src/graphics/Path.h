// Paths: a list of control points with relative speeds, joined by straight lines or a smooth curve, open or
// closed. Each path keeps a polyline computed from its control points with running distances, by which a point
// at any fraction of the length is found. The path table holds every path of the game by index.
#pragma once

#include <cstdint>

struct PathPoint
{
    float x, y, speed; // speed: percentage of the follower's path speed (100 = unchanged)
};

struct PathComputedPoint
{
    float x, y, speed;
    float distance; // polyline length from the first computed point
};

class CPath
{
public:
    CPath();
    ~CPath();
    CPath(const CPath&) = delete;
    CPath& operator=(const CPath&) = delete;

    // Kind, closed, precision and control points from a PATH entry (the entry's bytes, at least 20 + 12 m long).
    void Load(const uint8_t* entry);
    void Assign(const CPath& other);
    void Append(const CPath& other);

    int32_t AddPoint(float x, float y, float speed);
    void InsertPoint(int32_t index, float x, float y, float speed); // 0 <= index <= count, else nothing
    void ChangePoint(int32_t index, float x, float y, float speed);
    void DeletePoint(int32_t index);
    void Clear();

    void Shift(float dx, float dy);
    void Flip();
    void Mirror();
    void Rotate(float degrees);
    void Scale(float sx, float sy);
    void Reverse();

    void SetKind(int32_t kind);        // 1 smooth; 2 and up stored as 0
    void SetClosed(bool closed);
    void SetPrecision(int32_t precision); // clamped to 0..8

    // Control point i, or the shared point (0, 0, 1) when i is out of range.
    const PathPoint& GetPoint(int32_t index) const;
    int32_t GetNumber() const { return m_count; }
    int32_t GetKind() const { return m_kind; }
    bool GetClosed() const { return m_closed; }
    int32_t GetPrecision() const { return m_precision; }
    float GetLength() const { return m_length; }
    void GetCentre(float* x, float* y) const;

    // The point at fraction t of the length: (0, 0, 100) without computed points.
    void GetPosition(float t, float* x, float* y, float* speed) const;
    float GetX(float t) const;
    float GetY(float t) const;
    float GetSpeed(float t) const;

    // The path as one line strip in the current drawing colour and depth. Not absolute: the point at t = 0 is
    // placed at (x, y); absolute: every point is offset by (x, y).
    void Draw(float x, float y, bool absolute) const;

    int32_t ComputedCount() const { return m_computedCount; }
    const PathComputedPoint& Computed(int32_t index) const { return m_computed[index]; }

private:
    void Compute();
    void ComputeSmooth();
    void Subdivide(int32_t depth, const PathPoint& s, const PathPoint& c, const PathPoint& e);
    void AddComputed(float x, float y, float speed);
    void ReserveControl(int32_t capacity);

    PathPoint* m_points = nullptr;
    int32_t m_count = 0;
    int32_t m_capacity = 0;
    int32_t m_kind = 0;
    bool m_closed = true;
    int32_t m_precision = 4;
    PathComputedPoint* m_computed = nullptr;
    int32_t m_computedCount = 0;
    int32_t m_computedCapacity = 0;
    float m_length = 0.0f;
};

// ---------------------------------------------------------------- the path table

void Path_Init();       // deletes every path and both arrays; zero slots
void Path_Free();       // the same, at game end
void Path_ResetTable(); // forgets the arrays without freeing them (module start-up)

// A new empty path named "__newpath<index>"; returns its index.
int32_t Path_Add();
// A copy of the path at `index` under a new name; -1 when the index holds no path.
int32_t Path_Duplicate(int32_t index);
// Copies the source path into the destination slot (made when empty). False when the source holds no path or
// the destination is out of range; equal indices raise "ERROR: Can not assign a path to itself!".
bool Path_Assign(int32_t destination, int32_t source);
bool Path_Delete(int32_t index);

CPath* Path_Get(int32_t index);
bool Path_Exists(int32_t index);
const char* Path_GetName(int32_t index); // "<undefined>" for an empty or out-of-range slot
int32_t Path_Find(const char* name);
int32_t Path_Count();
int32_t Path_CountUsed();

// Sets the table to `count` empty slots (the PATH reader), keeping nothing of the old table.
void Path_SetSlotCount(int32_t count);
// Places a path and a copy of its name in an empty slot of the table (the PATH reader).
void Path_SetSlot(int32_t index, CPath* path, const char* name);
