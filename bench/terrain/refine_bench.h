// refine_bench.h - the refinement benchmark and the strip dump of
// terrain_bench (see refine_bench.cpp).
#pragma once

// terrain_bench --refine [CACHE] [ROUNDS] [DETAIL]
int refine_bench_main(int argc, char** argv);
// terrain_bench --detail [CACHE]
int detail_bench_main(int argc, char** argv);
// terrain_bench --refine-warmth CACHE [ROUNDS]
int refine_warmth_main(int argc, char** argv);
// terrain_bench --refine-once CACHE plain|baseline|sse VIEW
int refine_once_main(int argc, char** argv);
// terrain_bench --strip CACHE X Y Z YAW PITCH OUT
int strip_dump_main(int argc, char** argv);
