// Speaker arrangement of the output device and its panning table: 512 directions around the listener, each with
// constant-power gains for the two neighbouring speakers of the ring.
#include <cmath>

#include "audio/OutputDevices.h"

namespace {

constexpr float kPi = 3.1415927f;

enum Speaker : int32_t
{
    FrontLeft = 0,
    FrontRight = 1,
    FrontCentre = 2,
    LowFrequency = 3,
    BackLeft = 4,
    BackRight = 5,
    BackCentre = 6,
    SideLeft = 7,
    SideRight = 8,
};

struct RingSpeaker
{
    int32_t speaker;
    float degrees;
};

struct Arrangement
{
    int32_t speakerCount;
    int32_t ringSize;
    RingSpeaker ring[8];
    int32_t map[9];
};

// Arrangements by the device's channel count.
Arrangement ArrangementFor(int32_t channels)
{
    switch (channels) {
    case 1:
        return {1, 1, {{FrontCentre, 0.0f}}, {FrontCentre}};
    case 4:
        // Outputs in the order the stereo up-mix feeds them: front left, front right, back left, back right.
        return {4, 4, {{BackLeft, -135.0f}, {FrontLeft, -45.0f}, {FrontRight, 45.0f}, {BackRight, 135.0f}},
                {FrontLeft, FrontRight, BackLeft, BackRight}};
    case 6:
        return {6,
                5,
                {{BackLeft, -110.0f}, {FrontLeft, -30.0f}, {FrontCentre, 0.0f}, {FrontRight, 30.0f}, {BackRight, 110.0f}},
                {FrontLeft, FrontRight, FrontCentre, LowFrequency, BackLeft, BackRight}};
    case 7:
        // Six panned speakers and the low-frequency one: seven outputs.
        return {7,
                6,
                {{SideLeft, -90.0f}, {FrontLeft, -30.0f}, {FrontCentre, 0.0f}, {FrontRight, 30.0f}, {SideRight, 90.0f},
                 {BackCentre, 180.0f}},
                {FrontLeft, FrontRight, FrontCentre, LowFrequency, SideLeft, SideRight, BackCentre}};
    case 8:
        return {8,
                7,
                {{BackLeft, -150.0f}, {SideLeft, -90.0f}, {FrontLeft, -30.0f}, {FrontCentre, 0.0f}, {FrontRight, 30.0f},
                 {SideRight, 90.0f}, {BackRight, 150.0f}},
                {FrontLeft, FrontRight, FrontCentre, LowFrequency, SideLeft, SideRight, BackLeft, BackRight}};
    default:
        return {2, 2, {{FrontLeft, -90.0f}, {FrontRight, 90.0f}}, {FrontLeft, FrontRight}};
    }
}

// The direction of a table row, the inverse of ALu_PanIndex (radians, positive to the right).
float RowAngle(int32_t j)
{
    double d = j;
    if (j < 128) return static_cast<float>(std::atan(d / (128.0 - d)));
    if (j < 256) return static_cast<float>(std::atan((d - 128.0) / (256.0 - d))) + kPi / 2.0f;
    if (j < 384) return static_cast<float>(std::atan((d - 256.0) / (384.0 - d))) - kPi;
    return static_cast<float>(std::atan((d - 384.0) / (512.0 - d))) - kPi / 2.0f;
}

} // namespace

// The layer's configuration look-up has no source here: every key answers its default.
const char* ALC_GetConfigString(const char*, const char*, const char* fallback) { return fallback; }
int32_t ALC_GetConfigInt(const char*, const char*, int32_t fallback) { return fallback; }

void ALu_SetupSpeakers(ALCdevice_struct* device)
{
    Arrangement a = ArrangementFor(AL_ChannelsFromFormat(device->format));
    device->speakerCount = a.speakerCount;
    float angles[8];
    for (int32_t i = 0; i < a.ringSize; ++i)
        angles[i] = a.ring[i].degrees * kPi / 180.0f;
    // An empty layout text keeps the default angles.
    (void)ALC_GetConfigString(nullptr, "layout", "");
    for (int32_t j = 0; j < 512; ++j) {
        float* row = device->panningTable[j];
        for (int k = 0; k < 9; ++k)
            row[k] = 0.0f;
        if (a.ringSize == 1) {
            row[a.ring[0].speaker] = 1.0f;
            continue;
        }
        float theta = RowAngle(j);
        bool placed = false;
        for (int32_t i = 0; i + 1 < a.ringSize; ++i) {
            if (angles[i] <= theta && theta < angles[i + 1]) {
                float t = (theta - angles[i]) * (kPi / 2.0f) / (angles[i + 1] - angles[i]);
                row[a.ring[i].speaker] = std::cos(t);
                row[a.ring[i + 1].speaker] = std::sin(t);
                placed = true;
                break;
            }
        }
        if (!placed) {
            int32_t last = a.ringSize - 1;
            float wrapped = theta < angles[0] ? theta + 2.0f * kPi : theta;
            float t = (wrapped - angles[last]) * (kPi / 2.0f) / (angles[0] + 2.0f * kPi - angles[last]);
            row[a.ring[last].speaker] = std::cos(t);
            row[a.ring[0].speaker] = std::sin(t);
        }
    }
    for (int i = 0; i < 9; ++i)
        device->speakerMap[i] = i < a.speakerCount ? a.map[i] : 0;
}
