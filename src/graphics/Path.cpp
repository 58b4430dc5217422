#include "graphics/Path.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/MemoryManager.h"
#include "core/RunTimeError.h"
#include "datafile/ChunkReading.h"
#include "graphics/PrimitiveDrawing.h"
#include "render/PlatformTextures.h"
#include "render/VertexBuilder.h"
#include "render/View2D.h"

namespace {

const PathPoint kDefaultPoint = {0.0f, 0.0f, 1.0f};
// The precision read from a data file is kept as stored, but the curve is refined at most this deep: pieces stop
// splitting once their control point is within 4 pixels of their ends, so only paths of absurd size would go
// deeper, and there each level doubles the points (a damaged file must not make billions of them).
constexpr int32_t kMaxSubdivisionDepth = 16;

float ReadF32(const uint8_t* p)
{
    uint32_t bits = GameData_U32(p);
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

char* CopyName(const char* text)
{
    if (text == nullptr) text = "";
    size_t n = std::strlen(text) + 1;
    char* copy = static_cast<char*>(MM_ALLOC(n, false));
    std::memcpy(copy, text, n);
    return copy;
}

} // namespace

// ---------------------------------------------------------------- CPath

CPath::CPath() = default;

CPath::~CPath()
{
    MM_FREE(m_points);
    MM_FREE(m_computed);
}

void CPath::ReserveControl(int32_t capacity)
{
    if (capacity <= m_capacity) return;
    m_points = static_cast<PathPoint*>(MM_REALLOC(m_points, sizeof(PathPoint) * static_cast<size_t>(capacity)));
    m_capacity = capacity;
}

void CPath::Load(const uint8_t* entry)
{
    int32_t kind = static_cast<int32_t>(GameData_U32(entry + 4));
    m_kind = kind == 1 ? 1 : 0; // any kind but smooth is straight
    m_closed = GameData_U32(entry + 8) != 0;
    m_precision = static_cast<int32_t>(GameData_U32(entry + 12));
    int32_t count = static_cast<int32_t>(GameData_U32(entry + 16));
    m_count = 0;
    ReserveControl(count);
    for (int32_t i = 0; i < count; ++i) {
        const uint8_t* p = entry + 20 + 12 * i;
        m_points[i] = PathPoint{ReadF32(p), ReadF32(p + 4), ReadF32(p + 8)};
    }
    m_count = count;
    Compute();
}

void CPath::Assign(const CPath& other)
{
    if (&other == this) return;
    m_kind = other.m_kind;
    m_closed = other.m_closed;
    m_precision = other.m_precision;
    m_count = 0;
    ReserveControl(other.m_count);
    if (other.m_count > 0) std::memcpy(m_points, other.m_points, sizeof(PathPoint) * other.m_count);
    m_count = other.m_count;
    Compute();
}

void CPath::Append(const CPath& other)
{
    int32_t added = other.m_count;
    ReserveControl(m_count + added);
    // Copied by index so that appending a path to itself doubles its points.
    for (int32_t i = 0; i < added; ++i)
        m_points[m_count + i] = other.m_points[i];
    m_count += added;
    Compute();
}

int32_t CPath::AddPoint(float x, float y, float speed)
{
    int32_t index = m_count;
    InsertPoint(index, x, y, speed);
    return index;
}

void CPath::InsertPoint(int32_t index, float x, float y, float speed)
{
    if (index < 0 || index > m_count) return;
    if (m_count >= m_capacity) ReserveControl(m_count + 5);
    std::memmove(m_points + index + 1, m_points + index, sizeof(PathPoint) * static_cast<size_t>(m_count - index));
    m_points[index] = PathPoint{x, y, speed};
    ++m_count;
    Compute();
}

void CPath::ChangePoint(int32_t index, float x, float y, float speed)
{
    if (index < 0 || index >= m_count) return;
    m_points[index] = PathPoint{x, y, speed};
    Compute();
}

void CPath::DeletePoint(int32_t index)
{
    if (index < 0 || index >= m_count) return;
    std::memmove(m_points + index, m_points + index + 1, sizeof(PathPoint) * static_cast<size_t>(m_count - index - 1));
    --m_count;
    Compute();
}

void CPath::Clear()
{
    MM_FREE(m_points);
    MM_FREE(m_computed);
    m_points = nullptr;
    m_computed = nullptr;
    m_count = m_capacity = 0;
    m_computedCount = m_computedCapacity = 0;
    m_length = 0.0f;
}

void CPath::GetCentre(float* x, float* y) const
{
    *x = 0.0f;
    *y = 0.0f;
    if (m_count == 0) return;
    float minX = m_points[0].x, maxX = minX, minY = m_points[0].y, maxY = minY;
    for (int32_t i = 1; i < m_count; ++i) {
        minX = std::fmin(minX, m_points[i].x);
        maxX = std::fmax(maxX, m_points[i].x);
        minY = std::fmin(minY, m_points[i].y);
        maxY = std::fmax(maxY, m_points[i].y);
    }
    *x = (minX + maxX) / 2.0f;
    *y = (minY + maxY) / 2.0f;
}

void CPath::Shift(float dx, float dy)
{
    for (int32_t i = 0; i < m_count; ++i) {
        m_points[i].x += dx;
        m_points[i].y += dy;
    }
    Compute();
}

void CPath::Flip()
{
    float cx, cy;
    GetCentre(&cx, &cy);
    for (int32_t i = 0; i < m_count; ++i)
        m_points[i].y = -(m_points[i].y - cy) + cy;
    Compute();
}

void CPath::Mirror()
{
    float cx, cy;
    GetCentre(&cx, &cy);
    for (int32_t i = 0; i < m_count; ++i)
        m_points[i].x = -(m_points[i].x - cx) + cx;
    Compute();
}

void CPath::Rotate(float degrees)
{
    float cx, cy;
    GetCentre(&cx, &cy);
    const double radians = degrees * 3.1415927 / 180.0;
    const double c = std::cos(radians), s = std::sin(radians);
    for (int32_t i = 0; i < m_count; ++i) {
        double x = m_points[i].x - cx, y = m_points[i].y - cy;
        m_points[i].x = static_cast<float>(c * x + s * y + cx);
        m_points[i].y = static_cast<float>(c * y - s * x + cy);
    }
    Compute();
}

void CPath::Scale(float sx, float sy)
{
    float cx, cy;
    GetCentre(&cx, &cy);
    for (int32_t i = 0; i < m_count; ++i) {
        m_points[i].x = sx * (m_points[i].x - cx) + cx;
        m_points[i].y = sy * (m_points[i].y - cy) + cy;
    }
    Compute();
}

void CPath::Reverse()
{
    if (m_count < 2) return;
    for (int32_t i = 0, j = m_count - 1; i < j; ++i, --j) {
        PathPoint t = m_points[i];
        m_points[i] = m_points[j];
        m_points[j] = t;
    }
    Compute();
}

void CPath::SetKind(int32_t kind)
{
    m_kind = kind >= 2 ? 0 : kind;
    Compute();
}

void CPath::SetClosed(bool closed)
{
    m_closed = closed;
    Compute();
}

void CPath::SetPrecision(int32_t precision)
{
    m_precision = precision < 0 ? 0 : (precision > 8 ? 8 : precision);
    Compute();
}

const PathPoint& CPath::GetPoint(int32_t index) const
{
    if (index < 0 || index >= m_count) return kDefaultPoint;
    return m_points[index];
}

void CPath::AddComputed(float x, float y, float speed)
{
    if (m_computedCount >= m_computedCapacity) {
        int32_t capacity = m_computedCapacity < 8 ? 16 : m_computedCapacity * 2;
        m_computed = static_cast<PathComputedPoint*>(
            MM_REALLOC(m_computed, sizeof(PathComputedPoint) * static_cast<size_t>(capacity)));
        m_computedCapacity = capacity;
    }
    m_computed[m_computedCount++] = PathComputedPoint{x, y, speed, 0.0f};
}

void CPath::Compute()
{
    m_computedCount = 0;
    if (m_kind == 1) {
        ComputeSmooth();
    } else {
        for (int32_t i = 0; i < m_count; ++i)
            AddComputed(m_points[i].x, m_points[i].y, m_points[i].speed);
        if (m_closed && m_count > 0) AddComputed(m_points[0].x, m_points[0].y, m_points[0].speed);
    }
    m_length = 0.0f;
    if (m_computedCount == 0) return;
    m_computed[0].distance = 0.0f;
    for (int32_t i = 1; i < m_computedCount; ++i) {
        float dx = m_computed[i].x - m_computed[i - 1].x;
        float dy = m_computed[i].y - m_computed[i - 1].y;
        m_computed[i].distance = m_computed[i - 1].distance + std::sqrt(dx * dx + dy * dy);
    }
    m_length = m_computed[m_computedCount - 1].distance;
}

void CPath::ComputeSmooth()
{
    if (m_count == 0) return;
    if (!m_closed) AddComputed(m_points[0].x, m_points[0].y, m_points[0].speed);
    const int32_t n = m_count;
    const int32_t last = m_closed ? n - 1 : n - 3;
    auto mid = [](const PathPoint& a, const PathPoint& b) {
        return PathPoint{(a.x + b.x) / 2.0f, (a.y + b.y) / 2.0f, (a.speed + b.speed) / 2.0f};
    };
    for (int32_t i = 0; i <= last; ++i) {
        const PathPoint& p = m_points[i % n];
        const PathPoint& q = m_points[(i + 1) % n];
        const PathPoint& r = m_points[(i + 2) % n];
        Subdivide(std::min(m_precision, kMaxSubdivisionDepth), mid(p, q), q, mid(q, r));
    }
    if (m_closed) {
        if (m_computedCount > 0) AddComputed(m_computed[0].x, m_computed[0].y, m_computed[0].speed);
    } else {
        AddComputed(m_points[n - 1].x, m_points[n - 1].y, m_points[n - 1].speed);
    }
}

void CPath::Subdivide(int32_t depth, const PathPoint& s, const PathPoint& c, const PathPoint& e)
{
    // Each level halves the piece; the loop continues with the second half instead of recursing on it.
    PathPoint start = s, control = c, end = e;
    for (; depth > 0; --depth) {
        PathPoint mid{(start.x + 2.0f * control.x + end.x) / 4.0f, (start.y + 2.0f * control.y + end.y) / 4.0f,
                      (start.speed + 2.0f * control.speed + end.speed) / 4.0f};
        float sx = control.x - start.x, sy = control.y - start.y;
        if (sx * sx + sy * sy > 16.0f)
            Subdivide(depth - 1, start,
                      PathPoint{(start.x + control.x) / 2.0f, (start.y + control.y) / 2.0f,
                                (start.speed + control.speed) / 2.0f},
                      mid);
        AddComputed(mid.x, mid.y, mid.speed);
        float ex = control.x - end.x, ey = control.y - end.y;
        if (!(ex * ex + ey * ey > 16.0f)) return;
        PathPoint nextControl{(control.x + end.x) / 2.0f, (control.y + end.y) / 2.0f,
                              (control.speed + end.speed) / 2.0f};
        start = mid;
        control = nextControl;
    }
}

void CPath::GetPosition(float t, float* x, float* y, float* speed) const
{
    if (m_computedCount == 0) {
        *x = 0.0f;
        *y = 0.0f;
        *speed = 100.0f;
        return;
    }
    const PathComputedPoint* pick = nullptr;
    if (m_computedCount == 1 || m_length == 0.0f) pick = &m_computed[0];
    else {
        if (!(t > 0.0f)) t = 0.0f; // NaN reads as the start
        if (t > 1.0f) t = 1.0f;
        if (t == 0.0f) pick = &m_computed[0];
        else if (t == 1.0f) pick = &m_computed[m_computedCount - 1];
    }
    if (pick != nullptr) {
        *x = pick->x;
        *y = pick->y;
        *speed = pick->speed;
        return;
    }
    const float d = m_length * t;
    int32_t i = 0;
    while (i < m_computedCount - 2 && !(d < m_computed[i + 1].distance))
        ++i;
    const PathComputedPoint& a = m_computed[i];
    const PathComputedPoint& b = m_computed[i + 1];
    if (a.distance == b.distance) {
        *x = a.x;
        *y = a.y;
        *speed = a.speed;
        return;
    }
    const float f = (d - a.distance) / (b.distance - a.distance);
    *x = a.x + (b.x - a.x) * f;
    *y = a.y + (b.y - a.y) * f;
    *speed = a.speed + (b.speed - a.speed) * f;
}

float CPath::GetX(float t) const
{
    float x, y, s;
    GetPosition(t, &x, &y, &s);
    return x;
}

float CPath::GetY(float t) const
{
    float x, y, s;
    GetPosition(t, &x, &y, &s);
    return y;
}

float CPath::GetSpeed(float t) const
{
    float x, y, s;
    GetPosition(t, &x, &y, &s);
    return s;
}

void CPath::Draw(float x, float y, bool absolute) const
{
    // One vertex about every 4 pixels of length; halves go to the even neighbour.
    const double steps = std::nearbyint(static_cast<double>(m_length) / 4.0);
    if (!(steps >= 1.0) || steps >= static_cast<double>(VertexBuilder_GetMaxVerts())) return;
    int32_t k = static_cast<int32_t>(steps);
    const float step = 1.0f / static_cast<float>(k);
    // A closed path takes one more vertex, at t = 1, which joins the strip back to its start.
    const int32_t vertices = m_closed ? k + 1 : k;
    float ox = x, oy = y;
    if (!absolute) {
        float sx, sy, ss;
        GetPosition(0.0f, &sx, &sy, &ss);
        ox = x - sx;
        oy = y - sy;
    }
    auto* v = static_cast<ColourVertex*>(VertexBuilder_Alloc(pr_linestrip, GR_GetWhiteTexture(), 16, vertices));
    if (v == nullptr) return;
    const uint32_t colour = Graphics_State().colourWord;
    const float depth = GR_GetDrawDepth();
    float t = 0.0f;
    for (int32_t i = 0; i < vertices; ++i) {
        float px, py, ps;
        GetPosition(t, &px, &py, &ps);
        v[i].x = px + ox;
        v[i].y = py + oy;
        v[i].z = depth;
        v[i].colour = colour;
        t += step;
    }
}

// ---------------------------------------------------------------- the table

namespace {

struct PathTable
{
    CPath** paths = nullptr;
    char** names = nullptr;
    int32_t count = 0;
    int32_t capacity = 0;
};

PathTable g_paths;

void GrowTable(int32_t capacity)
{
    if (capacity <= g_paths.capacity) return;
    g_paths.paths =
        static_cast<CPath**>(MM_REALLOC(g_paths.paths, sizeof(CPath*) * static_cast<size_t>(capacity)));
    g_paths.names = static_cast<char**>(MM_REALLOC(g_paths.names, sizeof(char*) * static_cast<size_t>(capacity)));
    for (int32_t i = g_paths.capacity; i < capacity; ++i) {
        g_paths.paths[i] = nullptr;
        g_paths.names[i] = nullptr;
    }
    g_paths.capacity = capacity;
}

void NameSlot(int32_t index)
{
    char name[32];
    std::snprintf(name, sizeof name, "__newpath%d", index);
    MM_FREE(g_paths.names[index]);
    g_paths.names[index] = CopyName(name);
}

} // namespace

void Path_Init()
{
    for (int32_t i = 0; i < g_paths.count; ++i) {
        delete g_paths.paths[i];
        MM_FREE(g_paths.names[i]);
    }
    MM_FREE(g_paths.paths);
    MM_FREE(g_paths.names);
    g_paths = PathTable{};
}

void Path_Free()
{
    Path_Init();
}

void Path_ResetTable()
{
    g_paths = PathTable{};
}

int32_t Path_Add()
{
    int32_t index = g_paths.count;
    if (index + 1 > g_paths.capacity) {
        int32_t grown = g_paths.capacity * 3 / 2;
        if (grown < index + 1) grown = g_paths.count + 11;
        GrowTable(grown);
    }
    g_paths.count = index + 1;
    g_paths.paths[index] = new CPath();
    NameSlot(index);
    return index;
}

int32_t Path_Duplicate(int32_t index)
{
    CPath* source = Path_Get(index);
    if (source == nullptr) return -1;
    int32_t added = g_paths.count;
    GrowTable(added + 1);
    g_paths.count = added + 1;
    g_paths.paths[added] = new CPath();
    NameSlot(added);
    g_paths.paths[added]->Assign(*source);
    return added;
}

bool Path_Assign(int32_t destination, int32_t source)
{
    if (destination == source) {
        VM_ThrowError("ERROR: Can not assign a path to itself!");
        return false;
    }
    CPath* from = Path_Get(source);
    if (from == nullptr || destination < 0 || destination >= g_paths.count) return false;
    if (g_paths.paths[destination] == nullptr) g_paths.paths[destination] = new CPath();
    g_paths.paths[destination]->Assign(*from);
    return true;
}

bool Path_Delete(int32_t index)
{
    if (Path_Get(index) == nullptr) return false;
    delete g_paths.paths[index];
    g_paths.paths[index] = nullptr;
    MM_FREE(g_paths.names[index]);
    g_paths.names[index] = nullptr;
    return true;
}

CPath* Path_Get(int32_t index)
{
    if (index < 0 || index >= g_paths.count) return nullptr;
    return g_paths.paths[index];
}

bool Path_Exists(int32_t index)
{
    return Path_Get(index) != nullptr;
}

const char* Path_GetName(int32_t index)
{
    if (Path_Get(index) == nullptr || g_paths.names[index] == nullptr) return "<undefined>";
    return g_paths.names[index];
}

int32_t Path_Find(const char* name)
{
    if (name == nullptr) return -1;
    for (int32_t i = 0; i < g_paths.count; ++i)
        if (g_paths.names[i] != nullptr && std::strcmp(g_paths.names[i], name) == 0) return i;
    return -1;
}

int32_t Path_Count()
{
    return g_paths.count;
}

int32_t Path_CountUsed()
{
    int32_t used = 0;
    for (int32_t i = 0; i < g_paths.count; ++i)
        if (g_paths.paths[i] != nullptr) ++used;
    return used;
}

void Path_SetSlotCount(int32_t count)
{
    Path_Init();
    if (count <= 0) return;
    GrowTable(count);
    g_paths.count = count;
}

void Path_SetSlot(int32_t index, CPath* path, const char* name)
{
    if (index < 0 || index >= g_paths.count) {
        delete path;
        return;
    }
    delete g_paths.paths[index];
    MM_FREE(g_paths.names[index]);
    g_paths.paths[index] = path;
    g_paths.names[index] = CopyName(name);
}
