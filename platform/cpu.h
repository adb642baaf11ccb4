// cpu.h - processor name, clock rate and the extended-3DNow! flag.
#pragma once
#include <cstdint>

extern char processor_name[48];
extern float processor_hz;
extern uint8_t has_3dnow_ext;

int32_t identify_processor();
