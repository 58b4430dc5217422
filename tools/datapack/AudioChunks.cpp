/*
 * Lays out a game's audio as binary chunks. The SOND, AGRP and AUDO writers share one pattern: a
 * count, a table of zeroed slots, then the entries, each of which patches its own slot as it is
 * placed. BuildAudioGroupFile produces the same AUDO layout by hand in a plain byte vector,
 * container header included, and needs no FormWriter. BuildWav wraps raw samples in a RIFF header,
 * which makes one of the files the AUDO list can embed.
 */
#include "datapack/AudioChunks.h"

#include <cstring>

namespace datapack {

namespace {

// Lowest byte first, whatever the host's order: 0x01020304 becomes 04 03 02 01.
void Put32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void Put16(std::vector<uint8_t>& out, uint16_t v)
{
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

// Copies the bits instead of converting the number, so 1.0f gives 0x3F800000.
uint32_t FloatBits(float f)
{
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    return bits;
}

} // namespace

void WriteSOND(FormWriter& form, const std::vector<Sound>& sounds)
{
    ChunkWriter& c = form.Chunk("SOND");
    c.U32(static_cast<uint32_t>(sounds.size()));
    // Taken after the count and before the slots, so slot i lies at table + 4 * i.
    const uint32_t table = static_cast<uint32_t>(c.Size());
    for (size_t i = 0; i < sounds.size(); ++i)
        c.U32(0);
    for (size_t i = 0; i < sounds.size(); ++i) {
        const Sound& s = sounds[i];
        // The slot keeps its zero, so the sounds after it keep their numbers.
        if (!s.present) continue;
        // The slot is patched before any field is written, while Here() is still the first byte of
        // the entry.
        c.PatchLabel(table + 4 * static_cast<uint32_t>(i), c.Here());
        c.StringRef(s.name);
        c.I32(s.kind);
        c.U32(0);
        if (s.fileName.empty()) c.NullRef();
        else c.StringRef(s.fileName);
        c.U32(0);
        c.U32(FloatBits(s.gain));
        c.U32(FloatBits(s.pitch));
        c.I32(s.group);
        c.I32(s.audioIndex);
    }
}

void WriteAGRP(FormWriter& form, const std::vector<std::string>& names)
{
    ChunkWriter& c = form.Chunk("AGRP");
    c.U32(static_cast<uint32_t>(names.size()));
    const uint32_t table = static_cast<uint32_t>(c.Size());
    for (size_t i = 0; i < names.size(); ++i)
        c.U32(0);
    for (size_t i = 0; i < names.size(); ++i) {
        c.PatchLabel(table + 4 * static_cast<uint32_t>(i), c.Here());
        // Unlike an absent sound, a nameless group still has an entry, so its slot is filled.
        if (names[i].empty()) c.NullRef();
        else c.StringRef(names[i]);
    }
}

void WriteAUDO(FormWriter& form, const std::vector<std::vector<uint8_t>>& files)
{
    ChunkWriter& c = form.Chunk("AUDO");
    c.U32(static_cast<uint32_t>(files.size()));
    const uint32_t table = static_cast<uint32_t>(c.Size());
    for (size_t i = 0; i < files.size(); ++i)
        c.U32(0);
    for (size_t i = 0; i < files.size(); ++i) {
        // Has to come before Here() is taken, or the slot would point at the padding instead of
        // the length field.
        c.AlignTo(4);
        c.PatchLabel(table + 4 * static_cast<uint32_t>(i), c.Here());
        c.U32(static_cast<uint32_t>(files[i].size()));
        c.Bytes(files[i].data(), files[i].size());
    }
}

std::vector<uint8_t> BuildAudioGroupFile(const std::vector<std::vector<uint8_t>>& files)
{
    std::vector<uint8_t> out;
    out.insert(out.end(), {'F', 'O', 'R', 'M'});
    Put32(out, 0); // patched: the container's length
    out.insert(out.end(), {'A', 'U', 'D', 'O'});
    Put32(out, 0); // patched: the chunk's length
    // Position 16, the count, since two tags and two lengths come before it. The slots start four
    // bytes later.
    const size_t list = out.size();
    Put32(out, static_cast<uint32_t>(files.size()));
    for (size_t i = 0; i < files.size(); ++i)
        Put32(out, 0);
    for (size_t i = 0; i < files.size(); ++i) {
        // Aligns from the start of the file. Files of 5 and 3 bytes put their entries at 28 and
        // 40: the first ends at 37 and three zeros follow.
        while (out.size() % 4 != 0)
            out.push_back(0);
        uint32_t at = static_cast<uint32_t>(out.size());
        std::memcpy(out.data() + list + 4 + 4 * i, &at, 4);
        Put32(out, static_cast<uint32_t>(files[i].size()));
        out.insert(out.end(), files[i].begin(), files[i].end());
    }
    // The chunk's length leaves out all 16 header bytes and the container's the first 8. In the
    // example of 47 bytes they are 31 and 39.
    uint32_t chunk = static_cast<uint32_t>(out.size() - 16), form = static_cast<uint32_t>(out.size() - 8);
    std::memcpy(out.data() + 12, &chunk, 4);
    std::memcpy(out.data() + 4, &form, 4);
    return out;
}

std::vector<uint8_t> BuildWav(int32_t channels, int32_t frequency, int32_t bits, const std::vector<uint8_t>& samples)
{
    std::vector<uint8_t> out;
    out.insert(out.end(), {'R', 'I', 'F', 'F'});
    // 36 is 4 bytes of "WAVE", 24 of the format chunk and 8 of the data chunk's header.
    Put32(out, static_cast<uint32_t>(36 + samples.size()));
    out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    Put32(out, 16);
    Put16(out, 1);
    Put16(out, static_cast<uint16_t>(channels));
    Put32(out, static_cast<uint32_t>(frequency));
    // Bytes per second, then bytes per frame: 16-bit stereo at 22050 gives 88200 and 4.
    Put32(out, static_cast<uint32_t>(frequency * channels * bits / 8));
    Put16(out, static_cast<uint16_t>(channels * bits / 8));
    Put16(out, static_cast<uint16_t>(bits));
    out.insert(out.end(), {'d', 'a', 't', 'a'});
    Put32(out, static_cast<uint32_t>(samples.size()));
    out.insert(out.end(), samples.begin(), samples.end());
    // The data length above doesn't count this padding byte.
    if (samples.size() % 2 != 0) out.push_back(0);
    return out;
}

} // namespace datapack
