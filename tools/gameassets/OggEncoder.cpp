/*
 * Encodes float PCM to an Ogg Vorbis file in memory, and decodes such a file to measure its peak.
 * Samples pass from the analysis buffer through blocks and packets into Ogg pages, which are
 * appended to the output. The unclipped variant joins both directions: it encodes, measures, turns
 * the samples down and repeats while the peak is too high. Failure shows as an empty file or a
 * peak of -1.
 */
#include "gameassets/OggEncoder.h"

#include <vorbis/vorbisenc.h>
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace gameassets {

namespace {

// The page points into memory that libogg owns and reuses, so header and body are copied out
// before the next stream call.
void Append(std::vector<uint8_t>& out, const ogg_page& page)
{
    out.insert(out.end(), page.header, page.header + page.header_len);
    out.insert(out.end(), page.body, page.body + page.body_len);
}

} // namespace

std::vector<uint8_t> EncodeOggVorbis(const std::vector<float>& samples, int channels, int rate, float quality,
                                     int serial)
{
    std::vector<uint8_t> out;
    // Empty input passes this check and gives a file with headers but no sound; an odd sample
    // count in stereo is refused.
    if (channels < 1 || channels > 2 || rate <= 0 || samples.size() % static_cast<size_t>(channels) != 0) return out;
    vorbis_info info;
    vorbis_info_init(&info);
    if (vorbis_encode_init_vbr(&info, channels, rate, quality) != 0) {
        vorbis_info_clear(&info);
        return out;
    }
    vorbis_comment comment;
    vorbis_comment_init(&comment);
    vorbis_dsp_state dsp;
    vorbis_block block;
    vorbis_analysis_init(&dsp, &info);
    vorbis_block_init(&dsp, &block);
    ogg_stream_state stream;
    ogg_stream_init(&stream, serial);
    ogg_packet header, commentHeader, codeHeader;
    vorbis_analysis_headerout(&dsp, &comment, &header, &commentHeader, &codeHeader);
    ogg_stream_packetin(&stream, &header);
    ogg_stream_packetin(&stream, &commentHeader);
    ogg_stream_packetin(&stream, &codeHeader);
    ogg_page page;
    // Flushing forces the three header packets out before any audio is queued, because Vorbis
    // audio must begin on a fresh page.
    while (ogg_stream_flush(&stream, &page) != 0)
        Append(out, page);

    const size_t frames = samples.size() / static_cast<size_t>(channels);
    constexpr size_t kChunk = 4096;
    // 10000 frames go in as 4096, 4096 and 1808, then a pass with n at 0 marks the end. That last
    // pass must still run the drain, so the loop is left only after it.
    for (size_t done = 0;;) {
        const size_t n = std::min(kChunk, frames - done);
        if (n == 0) {
            vorbis_analysis_wrote(&dsp, 0); // end of stream: the drain below writes the last page
        } else {
            float** buffer = vorbis_analysis_buffer(&dsp, static_cast<int>(n));
            // Splits the interleaved samples into one array per channel: in stereo, frame 5 of
            // channel 1 comes from index 11.
            for (size_t i = 0; i < n; ++i)
                for (int c = 0; c < channels; ++c)
                    buffer[c][i] = samples[(done + i) * static_cast<size_t>(channels) + static_cast<size_t>(c)];
            vorbis_analysis_wrote(&dsp, static_cast<int>(n));
            done += n;
        }
        // Takes every block that is ready before more samples go in. Pageout gives only pages that
        // are due, so a part-filled page stays in the stream for later packets.
        while (vorbis_analysis_blockout(&dsp, &block) == 1) {
            vorbis_analysis(&block, nullptr);
            vorbis_bitrate_addblock(&block);
            ogg_packet packet;
            while (vorbis_bitrate_flushpacket(&dsp, &packet) != 0) {
                ogg_stream_packetin(&stream, &packet);
                while (ogg_stream_pageout(&stream, &page) != 0)
                    Append(out, page);
            }
        }
        if (n == 0) break;
    }
    while (ogg_stream_flush(&stream, &page) != 0)
        Append(out, page);
    // The block and dsp states depend on info, so they are cleared before it.
    ogg_stream_clear(&stream);
    vorbis_block_clear(&block);
    vorbis_dsp_clear(&dsp);
    vorbis_comment_clear(&comment);
    vorbis_info_clear(&info);
    return out;
}

namespace {

struct MemoryFile
{
    const std::vector<uint8_t>* bytes;
    size_t position;
};

// Follows the contract of fread: it returns whole elements, and 0 once the data is used up. The
// position never passes the end, so the subtraction cannot wrap.
size_t ReadMemory(void* out, size_t size, size_t count, void* source)
{
    auto* m = static_cast<MemoryFile*>(source);
    const size_t wanted = size * count;
    const size_t n = std::min(wanted, m->bytes->size() - m->position);
    std::memcpy(out, m->bytes->data() + m->position, n);
    m->position += n;
    return size ? n / size : 0;
}

} // namespace

double DecodedPeak(const std::vector<uint8_t>& file)
{
    MemoryFile memory{&file, 0};
    // Without a seek callback vorbisfile reads the source as a plain stream; without a close
    // callback the bytes stay the caller's.
    ov_callbacks callbacks{ReadMemory, nullptr, nullptr, nullptr};
    OggVorbis_File vf;
    if (ov_open_callbacks(&memory, &vf, nullptr, 0, callbacks) != 0) return -1;
    float** pcm = nullptr;
    int section = 0;
    double peak = 0;
    const int channels = ov_info(&vf, -1)->channels;
    for (;;) {
        const long n = ov_read_float(&vf, &pcm, 4096, &section);
        // A negative count reports a gap or damaged data, so a file that decodes only in part also
        // gives -1.
        if (n < 0) {
            peak = -1;
            break;
        }
        if (n == 0) break;
        for (int c = 0; c < channels; ++c)
            for (long i = 0; i < n; ++i)
                peak = std::max(peak, double(std::fabs(pcm[c][i])));
    }
    ov_clear(&vf);
    return peak;
}

std::vector<uint8_t> EncodeOggVorbisUnclipped(std::vector<float> samples, int channels, int rate, float quality,
                                              int serial)
{
    constexpr double kCeiling = 0.9;
    std::vector<uint8_t> file;
    for (int pass = 0; pass < 4; ++pass) {
        file = EncodeOggVorbis(samples, channels, rate, quality, serial);
        const double peak = DecodedPeak(file);
        if (file.empty() || peak < 0) return {};
        if (peak <= kCeiling) return file;
        // Aims 3 percent under the ceiling, as the new peak need not shrink in exact proportion. A
        // peak of 1.2 gives a scale of 0.7275, for an expected peak near 0.873.
        const float scale = static_cast<float>(kCeiling * 0.97 / peak);
        for (float& s : samples)
            s *= scale;
    }
    return file;
}

} // namespace gameassets
