// Readers of the sequence records of the game data file: the SEQN chunk and the sequence record that sprites
// of newer data files carry.
#pragma once

#include <cstdint>

class CSequence;

// Fills a new sequence from the record at a file offset of the image being read (0: the defaults). False when
// the record runs past the image; what was read stays.
bool Sequence_ReadRecord(CSequence* sequence, uint32_t recordOffset);
// The same inside a given image of `size` bytes (a sprite record's sequence).
bool Sequence_ReadRecordIn(CSequence* sequence, const uint8_t* image, uint32_t size, uint32_t recordOffset);
