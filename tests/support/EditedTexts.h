// Texts a few edits away from some seeds, for tests where two readers of one text must agree: each round takes
// the next seed and makes one to three edits (a byte changed, put in or taken out) with bytes of the alphabet,
// from a fixed sequence so every run tries the same texts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

inline std::vector<std::string> EditedTexts(const std::vector<std::string>& seeds, const std::string& alphabet,
                                            uint32_t state, int rounds)
{
    auto next = [&state] {
        state = state * 1103515245u + 12345u;
        return state >> 8;
    };
    std::vector<std::string> texts;
    texts.reserve(static_cast<size_t>(rounds));
    for (int round = 0; round < rounds; ++round) {
        std::string text = seeds[static_cast<size_t>(round) % seeds.size()];
        const int edits = 1 + static_cast<int>(next() % 3);
        for (int e = 0; e < edits && !text.empty(); ++e) {
            const size_t at = next() % text.size();
            const char c = alphabet[next() % alphabet.size()];
            switch (next() % 3) {
            case 0: text[at] = c; break;
            case 1: text.insert(at, 1, c); break;
            default: text.erase(at, 1); break;
            }
        }
        texts.push_back(std::move(text));
    }
    return texts;
}
