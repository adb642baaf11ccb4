#!/usr/bin/python3
# refine_versus.py [--cpu N] OLD_BENCH NEW_BENCH CACHE [RUNS [ROUNDS]]
# Two builds of terrain_bench side by side: `--refine CACHE ROUNDS` of each,
# taking turns run by run (RUNS each, 9 by default), and per view the plain
# routine's ns per strip vertex and million strip vertices per second of
# both, min / median / max over the runs, with the ratio of the medians.
# --cpu N runs both on processor N alone (Linux).
# Exit status 1 when a run fails, 2 for bad arguments.
import os
import statistics
import subprocess
import sys


def run(bench, cache, rounds):
    """{view: (plain ns per vertex, plain M/s)} of one `--refine` run."""
    out = subprocess.run([bench, "--refine", cache, str(rounds)], capture_output=True,
                         text=True, check=True).stdout
    views = {}
    for line in out.splitlines():
        fields = line.split()
        # view name, side, vertices, indices, plain ms, plain M/s, sse ms, sse M/s, ratio
        if len(fields) < 9 or not fields[-1].replace(".", "", 1).isdigit():
            continue
        try:
            vertices, ms, rate = int(fields[-7]), float(fields[-5]), float(fields[-4])
        except ValueError:
            continue
        views[" ".join(fields[:-8])] = (ms * 1e6 / vertices, rate)
    return views


USAGE = "usage: refine_versus.py [--cpu N] OLD_BENCH NEW_BENCH CACHE [RUNS [ROUNDS]]"


def count(text):
    """A whole number from 1 to 1000, or None."""
    return int(text) if text.isdigit() and 1 <= int(text) <= 1000 else None


def take_cpu(argv):
    """argv without "--cpu N", and N (None without it, -1 for a bad one)."""
    if "--cpu" not in argv:
        return argv, None
    at = argv.index("--cpu")
    if at + 1 >= len(argv) or not argv[at + 1].isdigit():
        return argv, -1
    cpu = int(argv[at + 1])
    return argv[:at] + argv[at + 2:], cpu if cpu in os.sched_getaffinity(0) else -1


def main(argv):
    if "--help" in argv[1:]:
        print(USAGE)
        return 0
    argv, cpu = take_cpu(argv)
    if cpu == -1:
        print(USAGE, file=sys.stderr)
        return 2
    numbers = [count(a) for a in argv[4:]]
    if len(argv) not in (4, 5, 6) or None in numbers or any(a.startswith("-") for a in argv[1:]):
        print(USAGE, file=sys.stderr)
        return 2
    old, new, cache = argv[1:4]
    if cpu is not None:
        # Both builds on the one core: unpinned, runs land on cores of
        # different speeds and the medians jump from batch to batch.
        os.sched_setaffinity(0, {cpu})
    runs = numbers[0] if numbers else 9
    rounds = numbers[1] if len(numbers) > 1 else 30
    samples = {"old": {}, "new": {}}
    try:
        for _ in range(runs):
            for name, bench in (("old", old), ("new", new)):
                for view, figures in run(bench, cache, rounds).items():
                    samples[name].setdefault(view, []).append(figures)
    except (OSError, subprocess.CalledProcessError) as error:
        print(f"refine_versus: {error}", file=sys.stderr)
        return 1
    print(f"plain routine, {runs} runs of each taking turns, best of {rounds} rounds per run; "
          "min / median / max")
    print(f"{'view':29} {'old ns/v':>20} {'new ns/v':>20} {'old M/s':>20} {'new M/s':>20} "
          f"{'speed-up':>8}")

    def spread(values, digits):
        return "/".join(f"{v:.{digits}f}" for v in (min(values), statistics.median(values),
                                                   max(values)))

    for view, old_figures in samples["old"].items():
        new_figures = samples["new"].get(view, [])
        if not new_figures:
            continue
        old_ns = [f[0] for f in old_figures]
        new_ns = [f[0] for f in new_figures]
        print(f"{view:29} {spread(old_ns, 2):>20} {spread(new_ns, 2):>20} "
              f"{spread([f[1] for f in old_figures], 1):>20} "
              f"{spread([f[1] for f in new_figures], 1):>20} "
              f"{statistics.median(old_ns) / statistics.median(new_ns):8.3f}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
