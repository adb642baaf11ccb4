// cpu.h - processor name, clock rate and the extended-3DNow! flag.
//
// identify_processor() runs once on the main thread after set_video_mode:
// it names the processor (brand string when the processor has one), measures
// its time-stamp rate over 50 ms of clock_ms and sets has_3dnow_ext.  Where
// there are no identification or time-stamp instructions the name stays
// "unknown CPU", the flag 0, and the rate is that of read_time_stamp()'s
// stand-in clock.  x86-64 floats are single precision already, so there is
// no precision switch to make there.
#pragma once
#include <cstdint>

extern char processor_name[48];
extern float processor_hz;
extern uint8_t has_3dnow_ext;

int32_t identify_processor();

// The time-stamp counter's low 32 bits, read after every earlier instruction
// has run: with rdtscp once identify_processor has found it, else behind a
// serialising cpuid.  Elsewhere a steady clock in nanoseconds.
uint32_t read_time_stamp();

// --- the decisions, apart from the instructions ------------------------------
// Name for a vendor text (12 characters and a zero) and the 4-bit family and
// model of leaf 1, or null when the name stays as it is.
const char* name_from_signature(const char vendor[13], uint32_t family, uint32_t model);
// 1 when EDX of leaf 0x80000001 reports 3DNow!, extended 3DNow! and the AMD
// MMX extensions (bits 31, 30 and 22).
uint8_t three_dnow_ext_from_edx(uint32_t edx);
// Time-stamp cycles per millisecond between (c1 at t1) and (c2 at t2), both
// taken modulo 2^32; 0 when no time passed.
uint32_t cycles_per_ms(uint32_t c1, uint32_t c2, uint32_t t1, uint32_t t2);
// Fills name and flag from an identification instruction: `cpuid` stores
// EAX, EBX, ECX, EDX of a leaf.  Tests pass a scripted processor.
using CpuidFunction = void (*)(uint32_t leaf, uint32_t registers[4]);
void identify_with(CpuidFunction cpuid, char name[48], uint8_t* flag);
