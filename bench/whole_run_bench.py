#!/usr/bin/env python3
# The whole converter on a 4096 x 4096 track file against the peer tools on the same picture as
# a PPM (cjpeg at quality 80, 4:4:4, integer DCT, then ppm2tiff without compression), in
# alternating rounds: median wall times, their ratio, and the peak resident memory of each run
# against the picture's pixel block.
import os, statistics, sys, tempfile, time

RASTREX = "@RASTREX@"
MAKE_PICTURE = "@MAKE_PICTURE@"
ROUNDS = int(os.environ.get("RASTREX_BENCH_ROUNDS", "9"))
SIDE = 4096


def run(argv, cwd):
    """Wall seconds and peak resident KiB of one process."""
    start = time.perf_counter()
    pid = os.posix_spawnp(argv[0], argv, os.environ, file_actions=[
        (os.POSIX_SPAWN_OPEN, 1, "/dev/null", os.O_WRONLY, 0)])
    _, status, usage = os.wait4(pid, 0)
    seconds = time.perf_counter() - start
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit(f"{argv[0]} failed")
    return seconds, usage.ru_maxrss


def main():
    with tempfile.TemporaryDirectory(prefix="rastrex-bench-") as folder:
        os.chdir(folder)
        run([MAKE_PICTURE, folder], folder)
        ours, peer, ours_rss, peer_rss, ratios = [], [], [], [], []
        for r in range(ROUNDS):
            # Every run writes new files, as on a first conversion (a replaced file also
            # waits for the device, which the peer tools never do).
            for name in ("picture.jpg", "picture.tif", "peer.jpg", "peer.tif"):
                if os.path.exists(name):
                    os.remove(name)

            def mine():
                return run([RASTREX, "picture.trk"], folder)

            def theirs():
                a = run(["cjpeg", "-quality", "80", "-sample", "1x1", "-dct", "int",
                         "-outfile", "peer.jpg", "picture.ppm"], folder)
                b = run(["ppm2tiff", "-c", "none", "picture.ppm", "peer.tif"], folder)
                return a[0] + b[0], max(a[1], b[1])

            if r % 2 == 0:
                o, p = mine(), theirs()
            else:
                p, o = theirs(), mine()
            ours.append(o[0]); ours_rss.append(o[1])
            peer.append(p[0]); peer_rss.append(p[1])
            ratios.append(o[0] / p[0])
        block = SIDE * SIDE * 3 / 1024  # KiB
        limit = 1.15 * block + 32 * 1024
        peak = max(ours_rss)
        print(f"Whole run on a {SIDE} x {SIDE} track file, {ROUNDS} rounds:")
        print(f"  rastrex {1000 * statistics.median(ours):8.1f} ms   cjpeg + ppm2tiff "
              f"{1000 * statistics.median(peer):8.1f} ms   ratio {statistics.median(ratios):.3f}")
        print(f"  peak memory: rastrex {peak / 1024:.1f} MiB, peer tools {max(peer_rss) / 1024:.1f}"
              f" MiB; pixel block {block / 1024:.1f} MiB, bound 1.15 x block + 32 MiB = "
              f"{limit / 1024:.1f} MiB ({peak / limit:.3f} of it)")


main()
