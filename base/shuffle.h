// Byte shuffle masks for 16 pixels of three bytes each: the 48 bytes as three 16-byte parts,
// against the three 16-byte registers of their first, second and third bytes (the channels).
// A mask byte picks a byte of its source register; 0x80 gives zero, so the three shuffles of
// one result are OR-ed together.
#pragma once

#include <cstddef>
#include <cstdint>

struct ShuffleMasks {
    alignas(16) uint8_t mask[3][3][16];
};

// Channels into pixels: mask[part][channel] gives byte t of the output part p from byte
// (16p + t) / 3 of the channel (16p + t) % 3.
constexpr ShuffleMasks ShuffleMakeInterleave() {
    ShuffleMasks m{};
    for (int part = 0; part < 3; ++part) {
        for (int channel = 0; channel < 3; ++channel) {
            for (int t = 0; t < 16; ++t) {
                const int at = 16 * part + t;
                m.mask[part][channel][t] = static_cast<uint8_t>(at % 3 == channel ? at / 3 : 0x80);
            }
        }
    }
    return m;
}

// Pixels into channels: mask[channel][part] gives lane i of the channel c from byte 3i + c of
// the 48, where that byte lies in the input part p.
constexpr ShuffleMasks ShuffleMakeGather() {
    ShuffleMasks m{};
    for (int channel = 0; channel < 3; ++channel) {
        for (int part = 0; part < 3; ++part) {
            for (int i = 0; i < 16; ++i) {
                const int index = 3 * i + channel - 16 * part;
                m.mask[channel][part][i] =
                    static_cast<uint8_t>(index >= 0 && index < 16 ? index : 0x80);
            }
        }
    }
    return m;
}

inline constexpr ShuffleMasks ShuffleInterleave = ShuffleMakeInterleave();
inline constexpr ShuffleMasks ShuffleGather = ShuffleMakeGather();

// The interleaving masks for a register of `Bytes` bytes whose byte shuffles work within each
// 16-byte lane: every lane's mask is the 16-byte one.
template <size_t Bytes>
struct ShuffleMasksWide {
    alignas(64) uint8_t mask[3][3][Bytes];
};

template <size_t Bytes>
constexpr ShuffleMasksWide<Bytes> ShuffleMakeWideInterleave() {
    ShuffleMasksWide<Bytes> w{};
    for (int part = 0; part < 3; ++part) {
        for (int channel = 0; channel < 3; ++channel) {
            for (size_t t = 0; t < Bytes; ++t) {
                w.mask[part][channel][t] = ShuffleInterleave.mask[part][channel][t % 16];
            }
        }
    }
    return w;
}
