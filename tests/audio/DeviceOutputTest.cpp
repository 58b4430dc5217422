// The real output path through SDL2: the disk driver writes what the mixing thread renders, and a driver that
// cannot open leaves the silent device in its place.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <thread>
#include <unistd.h>

#include "AudioFixture.h"
#include "support/WaitFor.h"

namespace {

// Sets environment variables for a scope.
struct EnvScope
{
    std::vector<std::pair<std::string, std::string>> saved;
    std::vector<std::string> unset;
    void Set(const char* name, const std::string& value)
    {
        const char* old = std::getenv(name);
        if (old != nullptr) saved.emplace_back(name, old);
        else unset.emplace_back(name);
        setenv(name, value.c_str(), 1);
    }
    ~EnvScope()
    {
        for (auto& [name, value] : saved)
            setenv(name.c_str(), value.c_str(), 1);
        for (auto& name : unset)
            unsetenv(name.c_str());
    }
};

// The loudest finite float sample among the whole 4-byte samples of the bytes.
float FloatPeak(const std::vector<char>& bytes)
{
    float peak = 0.0f;
    for (size_t i = 0; i + 4 <= bytes.size(); i += 4) {
        float v;
        std::memcpy(&v, bytes.data() + i, 4);
        if (std::isfinite(v)) peak = std::max(peak, std::fabs(v));
    }
    return peak;
}

// The bytes of a file from an offset on.
std::vector<char> FileTail(const std::string& path, size_t offset)
{
    std::ifstream in(path, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(offset));
    return std::vector<char>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class DeviceOutputTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Audio_SetNoAudio(false);
        Audio_SetEnabled(true);
    }
    void TearDown() override { Audio_Shutdown(); }
};

TEST_F(DeviceOutputTest, TheDiskDriverReceivesTheMixedSound)
{
    char pattern[] = "/tmp/audio-disk-XXXXXX";
    int fd = mkstemp(pattern);
    ASSERT_GE(fd, 0);
    close(fd);
    const std::string path = pattern;
    {
        EnvScope env;
        env.Set("SDL_AUDIODRIVER", "disk");
        env.Set("SDL_DISKAUDIOFILE", path);
        datapack::FormWriter form;
        datapack::Sound s;
        s.name = "tone";
        datapack::WriteSOND(form, {s});
        std::vector<uint8_t> samples;
        for (int i = 0; i < 48000; ++i) {
            auto v = static_cast<int16_t>(12000.0 * std::sin(i * 0.05));
            samples.push_back(static_cast<uint8_t>(v & 0xFF));
            samples.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
        }
        datapack::WriteAUDO(form, {datapack::BuildWav(1, 48000, 16, samples)});
        std::vector<uint8_t> image = form.Build();
        GameData_SetImage(image.data(), static_cast<uint32_t>(image.size()));
        for (const datapack::ChunkInfo& c : datapack::ListChunks(image)) {
            if (c.tag == "SOND") { ASSERT_TRUE(Audio_Load(image.data() + c.offset, c.length, image.data())); }
            if (c.tag == "AUDO") { ASSERT_TRUE(Audio_WAVs(image.data() + c.offset, c.length, image.data())); }
        }
        Audio_Init();
        ASSERT_NE(alcGetCurrentContext(), nullptr);
        ASSERT_EQ(dynamic_cast<ALCdevice_null*>(alcGetCurrentContext()->device), nullptr)
            << "the disk driver did not open";
        Audio_PrepareSounds();
        Audio_Tick();
        ASSERT_GT(Audio_PlaySimpleSound(0, 1.0f, 1), 0);
        // The mixing thread writes in the background, paced as a device would play (so that the file stays
        // small however long the wait): the audio ticks until the tone and more than one block have reached the
        // file.
        size_t scanned = 0;
        float heard = 0.0f;
        EXPECT_TRUE(WaitFor([&] {
            Audio_Tick();
            const std::vector<char> tail = FileTail(path, scanned);
            heard = std::max(heard, FloatPeak(tail));
            scanned += tail.size() & ~size_t{3};
            return heard > 0.2f && scanned > 4096;
        }));
        Audio_Shutdown();
        GameData_SetImage(nullptr, 0);
    }
    const std::vector<char> bytes = FileTail(path, 0);
    std::remove(path.c_str());
    ASSERT_GT(bytes.size(), 4096u);
    // Float stereo samples: the tone is there at about 0.366 x 0.7071.
    const float peak = FloatPeak(bytes);
    EXPECT_GT(peak, 0.2f);
    EXPECT_LT(peak, 0.3f);
}

TEST_F(DeviceOutputTest, ADriverThatCannotOpenLeavesTheSilentDevice)
{
    EnvScope env;
    env.Set("SDL_AUDIODRIVER", "no-such-driver");
    Audio_Init();
    ASSERT_NE(alcGetCurrentContext(), nullptr);
    EXPECT_NE(dynamic_cast<ALCdevice_null*>(alcGetCurrentContext()->device), nullptr);
    EXPECT_EQ(Audio_PlaySimpleSound(5, 1.0f, 0), 0); // audio runs: an unknown sound is only refused
    EXPECT_EQ(alGetError(), AL_NO_ERROR);
}

} // namespace
