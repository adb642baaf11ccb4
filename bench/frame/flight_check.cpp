// flight_check.cpp - does a recorded flight stay low over the terrain?
//
//   flight_check RECORDING
//
// Simulates the camera path and reports, against the generated height
// field, the share of ticks over the terrain, the height above the ground
// (least, mean, most) and the path's extent.  Exit status 1 when the flight
// leaves the terrain or goes below the ground.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include "bench/frame/flight.h"
#include "terrain_build/terrain.h"
#include "tools/usage.h"

int main(int argc, char** argv)
{
    const char usage[] = "usage: flight_check RECORDING\n";
    if (int status = check_options(argc, argv, usage); status >= 0) return status;
    if (argc != 2) return usage_error(usage);
    std::vector<Pose> poses = simulate_flight(argv[1]);
    if (poses.empty()) {
        fprintf(stderr, "flight_check: no flight in %s\n", argv[1]);
        return 1;
    }
    const uint32_t side = 2049;
    uint8_t* h = generate_heights(side);
    if (!h) return 1;
    uint32_t over = 0, below = 0;
    double least = 1e9, most = -1e9, sum = 0, min_x = 1e9, max_x = -1e9, min_y = 1e9, max_y = -1e9;
    for (const Pose& p : poses) {
        min_x = std::fmin(min_x, p.x), max_x = std::fmax(max_x, p.x);
        min_y = std::fmin(min_y, p.y), max_y = std::fmax(max_y, p.y);
        if (p.x < 0 || p.y < 0 || p.x > side - 1 || p.y > side - 1) continue;
        over += 1;
        double ground = h[uint32_t(p.y) * side + uint32_t(p.x)];
        double above = p.z - ground;
        if (above < 0) below += 1;
        least = std::fmin(least, above), most = std::fmax(most, above), sum += above;
    }
    printf("%zu ticks (%.1f s), %u over the terrain, %u below the ground\n", poses.size(),
           poses.size() * 0.03, over, below);
    if (over)
        printf("height above ground: least %.1f, mean %.1f, most %.1f\n", least, sum / over, most);
    printf("x %.0f..%.0f, y %.0f..%.0f\n", min_x, max_x, min_y, max_y);
    free(h);
    return (over == poses.size() && below == 0) ? 0 : 1;
}
