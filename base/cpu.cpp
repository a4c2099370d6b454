// Processor levels: the processor's feature flags read once with CPUID (bit numbers as the
// processor manuals give them), and the wide registers' state with XGETBV, since a level is
// usable only where the operating system saves those registers too.
#include "base/cpu.h"

#if RASTREX_X86
#include <cpuid.h>
#endif

constinit int16_t CpuLevelCap = CpuAvx512;

namespace {

#if RASTREX_X86
struct Registers {
    unsigned a = 0, b = 0, c = 0, d = 0;
};

Registers Query(unsigned leaf, unsigned subleaf = 0) {
    Registers r;
    if (__get_cpuid_count(leaf, subleaf, &r.a, &r.b, &r.c, &r.d) == 0) return {};
    return r;
}

bool Bit(unsigned word, int bit) { return ((word >> bit) & 1u) != 0; }

// The register state the operating system saves (XCR0); 0 without XSAVE.
unsigned long long SavedState(const Registers& leaf1) {
    if (!Bit(leaf1.c, 27)) return 0;  // OSXSAVE
    unsigned lo = 0, hi = 0;
    __asm__("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
    return static_cast<unsigned long long>(hi) << 32 | lo;
}
#endif

int16_t Detect() {
#if RASTREX_X86
    const Registers leaf1 = Query(1);
    const Registers leaf7 = Query(7);
    const Registers extended = Query(0x80000001u);
    if (!Bit(leaf1.d, 26)) return CpuPlain;                    // SSE2
    if (!Bit(leaf1.c, 0) || !Bit(leaf1.c, 9)) return CpuSse2;  // SSE3, SSSE3
    // The AVX2 level's files are compiled for every one of these.
    const unsigned long long state = SavedState(leaf1);
    const bool avx2 = Bit(leaf1.c, 19) && Bit(leaf1.c, 20) && Bit(leaf1.c, 23) &&  // SSE4, POPCNT
                      Bit(leaf1.c, 28) && (state & 0x6) == 0x6 &&                  // AVX, its state
                      Bit(leaf7.b, 3) && Bit(leaf7.b, 5) && Bit(leaf7.b, 8) &&  // BMI1, AVX2, BMI2
                      Bit(extended.c, 5);                                       // LZCNT
    if (!avx2) return CpuSsse3;
    const bool avx512 = Bit(leaf7.b, 16) && Bit(leaf7.b, 17) && Bit(leaf7.b, 30) &&  // F, DQ, BW
                        Bit(leaf7.b, 31) && (state & 0xE0) == 0xE0;  // VL, the AVX-512 state
    return avx512 ? CpuAvx512 : CpuAvx2;
#else
    return CpuPlain;
#endif
}

}  // namespace

int16_t CpuLevelDetected() {
    static const int16_t detected = Detect();
    return detected;
}

int16_t CpuLevel() {
    const int16_t detected = CpuLevelDetected();
    if (CpuLevelCap < CpuPlain) return CpuPlain;
    return CpuLevelCap < detected ? CpuLevelCap : detected;
}

bool CpuHasVbmi2() {
#if RASTREX_X86
    static const bool vbmi2 = CpuLevelDetected() >= CpuAvx512 && Bit(Query(7).c, 6);
    return vbmi2;
#else
    return false;
#endif
}

const char* CpuLevelName(int16_t level) {
    static constexpr const char* kNames[CpuLevelCount] = {"plain", "SSE2", "SSSE3", "AVX2",
                                                          "AVX-512"};
    return level >= 0 && level < CpuLevelCount ? kNames[level] : "?";
}
