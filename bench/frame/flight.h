// flight.h - the camera path of a recording, simulated without a window.
#pragma once
#include <cstdio>
#include <vector>
#include "app/camera.h"

// The poses a playback of `path` passes through, tick by tick.  Like the
// playback feed, every record but the last is dispatched, each in the first
// tick at or after its stamp (counted from the start tick).
inline std::vector<Pose> simulate_flight(const char* path)
{
    std::vector<Pose> poses;
    FILE* f = fopen(path, "rb");
    if (!f) return poses;
    uint32_t start = 0;
    if (fread(&start, 4, 1, f) != 1) {
        fclose(f);
        return poses;
    }
    struct Record {
        uint32_t tick;
        InputEvent event;
    };
    std::vector<Record> records;
    Record r;
    while (fread(&r.tick, 4, 1, f) == 1 && fread(&r.event, 8, 1, f) == 1) records.push_back(r);
    fclose(f);
    if (records.empty()) return poses;
    records.pop_back();

    size_t next = 0;
    uint32_t last_due = records.empty() ? 1 : records.back().tick - start;
    for (uint32_t tick = 1; tick <= last_due + 1; ++tick) {
        while (next < records.size() && records[next].tick - start <= tick) {
            const InputEvent& e = records[next++].event;
            if (e.type == EVENT_CURSOR || e.key == '0' || e.key == '8' || e.key == '9')
                flight_input_handler(&e);  // never Esc or the recording keys
        }
        advance_camera();
        poses.push_back({camera_x, camera_y, camera_z, camera_yaw, camera_pitch});
    }
    return poses;
}
