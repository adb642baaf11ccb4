// cpu.cpp - processor name, clock rate and the extended-3DNow! flag.
#include "platform/cpu.h"

#include "platform/platform.h"

#include <chrono>
#include <cstring>

#if defined(__i386__) || defined(__x86_64__) || defined(_M_IX86) || defined(_M_X64)
#define FLY_X86 1
#if defined(_MSC_VER)
#include <intrin.h>
#else
#include <cpuid.h>
#include <x86intrin.h>
#endif
#endif
#if defined(__i386__) && !defined(__SSE2_MATH__) && defined(__linux__)
#include <fpu_control.h>
#elif defined(_M_IX86)
#include <float.h>
#endif

char processor_name[48] = "unknown CPU";
float processor_hz;
uint8_t has_3dnow_ext;

const char* name_from_signature(const char vendor[13], uint32_t family, uint32_t model)
{
    if (std::memcmp(vendor, "AuthenticAMD", 13) == 0 && family == 6)
        return model == 3 ? "AMD Duron" : "AMD Athlon";
    if (std::memcmp(vendor, "GenuineIntel", 13) == 0 && family == 6 && model >= 7)
        return "Intel Pentium III / Celeron";
    return nullptr;
}

uint8_t three_dnow_ext_from_edx(uint32_t edx) { return (edx & 0xC0400000u) == 0xC0400000u ? 1 : 0; }

uint32_t cycles_per_ms(uint32_t c1, uint32_t c2, uint32_t t1, uint32_t t2)
{
    uint32_t ms = t2 - t1;
    return ms ? (c2 - c1) / ms : 0;
}

void identify_with(CpuidFunction cpuid, char name[48], uint8_t* flag)
{
    uint32_t r[4];  // EAX, EBX, ECX, EDX
    char vendor[13];
    cpuid(0, r);
    std::memcpy(vendor, &r[1], 4);
    std::memcpy(vendor + 4, &r[3], 4);
    std::memcpy(vendor + 8, &r[2], 4);
    vendor[12] = 0;
    cpuid(1, r);
    uint32_t model = (r[0] >> 4) & 15, family = (r[0] >> 8) & 15;
    if (const char* known = name_from_signature(vendor, family, model))
        std::memcpy(name, known, std::strlen(known) + 1);

    cpuid(0x80000000u, r);
    if (r[0] > 0x80000000u) {
        for (uint32_t leaf = 0; leaf < 3; ++leaf) {
            cpuid(0x80000002u + leaf, r);
            std::memcpy(name + 16 * leaf, r, 16);
        }
        // The brand string fills all 48 bytes on some processors; keep the
        // name a terminated string.
        name[47] = 0;
        cpuid(0x80000001u, r);
        *flag = three_dnow_ext_from_edx(r[3]);
    }
}

#if FLY_X86
static void hardware_cpuid(uint32_t leaf, uint32_t registers[4])
{
#if defined(_MSC_VER)
    int values[4];
    __cpuid(values, (int)leaf);
    std::memcpy(registers, values, 16);
#else
    __cpuid(leaf, registers[0], registers[1], registers[2], registers[3]);
#endif
}
#endif

#if FLY_X86
// Set by identify_processor when the processor has rdtscp (leaf 0x80000001,
// EDX bit 27).  rdtscp waits for every earlier instruction, which is all the
// serialising the meter needs, and a hypervisor lets it through, where it
// intercepts cpuid (several microseconds a call in a virtual machine).
static bool cpu_has_rdtscp = false;
#endif

uint32_t read_time_stamp()
{
#if FLY_X86
    if (cpu_has_rdtscp) {
        unsigned int ignored_aux;
        return (uint32_t)__rdtscp(&ignored_aux);
    }
    uint32_t ignored[4];
    hardware_cpuid(0, ignored);  // serialises the instruction stream
    return (uint32_t)__rdtsc();
#else
    // No time-stamp instruction: nanoseconds of a steady clock stand in, so
    // the measured rate comes out near 1e9 and the meter stays consistent.
    auto now = std::chrono::steady_clock::now().time_since_epoch();
    return (uint32_t)std::chrono::duration_cast<std::chrono::nanoseconds>(now).count();
#endif
}

int32_t identify_processor()
{
#if FLY_X86
    identify_with(hardware_cpuid, processor_name, &has_3dnow_ext);
    uint32_t r[4];
    hardware_cpuid(0x80000000u, r);
    if (r[0] >= 0x80000001u) {
        hardware_cpuid(0x80000001u, r);
        cpu_has_rdtscp = (r[3] >> 27) & 1;
    }
#endif
    uint32_t t0 = clock_ms(), t1;
    while ((t1 = clock_ms()) == t0) {}
    uint32_t c1 = read_time_stamp(), t2;
    while ((t2 = clock_ms()) - t1 < 50) {}
    uint32_t c2 = read_time_stamp();
    processor_hz = (float)cycles_per_ms(c1, c2, t1, t2) * 1000.0f;

    // x87 arithmetic is switched to single precision; SSE arithmetic (every
    // x86-64 build) already rounds floats to single precision.
#if defined(__i386__) && !defined(__SSE2_MATH__) && defined(__linux__)
    fpu_control_t word;
    _FPU_GETCW(word);
    word = (word & ~_FPU_EXTENDED) | _FPU_SINGLE;
    _FPU_SETCW(word);
#elif defined(_M_IX86)
    _controlfp(0x20000, 0x30000);
#endif
    return 0;
}
