#!/usr/bin/env python3
# The whole converter on a 4096 x 4096 track file against the peer tools on the same picture as
# a PPM (cjpeg at quality 80, 4:4:4, integer DCT, then ppm2tiff without compression), in
# alternating rounds: median wall times, their ratio, and the peak resident memory of each run
# against the picture's pixel block. In the same rounds, the run's system part alone
# (bench_system_floor: the same start, track file read, first touch of the pixel block and
# writes of two new files of our outputs' sizes, with no picture work), so that the whole run's
# time splits into the system's share and ours. With --largest: the converter on the largest
# track file (10921 x 32767, the benchmark's rows widened and repeated downwards) with all
# threads against itself on one thread (RASTREX_THREADS=1), in alternating rounds after one
# run of each. Its height is above the JPEG writer's 16384, so that run is the track read, the
# JPEG writer's refusal and the TIFF write, and ends with status 1.
import os, statistics, sys, tempfile, time

RASTREX = "@RASTREX@"
MAKE_PICTURE = "@MAKE_PICTURE@"
SYSTEM_FLOOR = "@SYSTEM_FLOOR@"
LARGEST = "--largest" in sys.argv[1:]
ROUNDS = int(os.environ.get("RASTREX_BENCH_ROUNDS", "5" if LARGEST else "9"))
SIDE = 4096
LARGEST_WIDTH, LARGEST_HEIGHT = 10921, 32767


def run(argv, cwd, env=None, codes=(0,)):
    """Wall seconds and peak resident KiB of one process."""
    start = time.perf_counter()
    pid = os.posix_spawnp(argv[0], argv, env or os.environ, file_actions=[
        (os.POSIX_SPAWN_OPEN, 1, "/dev/null", os.O_WRONLY, 0)])
    _, status, usage = os.wait4(pid, 0)
    seconds = time.perf_counter() - start
    if os.waitstatus_to_exitcode(status) not in codes:
        sys.exit(f"{argv[0]} failed")
    return seconds, usage.ru_maxrss


def memory_line(peak, width, height, other):
    """The peak resident memory of our run against 1.25 x the pixel block + 48 MiB."""
    block = width * height * 3 / 1024  # KiB
    limit = 1.25 * block + 48 * 1024
    return (f"  peak memory: rastrex {peak / 1024:.1f} MiB{other}; pixel block "
            f"{block / 1024:.1f} MiB, bound 1.25 x block + 48 MiB = {limit / 1024:.1f} MiB "
            f"({peak / limit:.3f} of it)")


def write_largest(folder):
    """The largest track file from the benchmark's track file: each row the row itself, the row
    seven further down and the row again, cut at the width, the rows repeated downwards."""
    with open(os.path.join(folder, "picture.trk"), "rb") as f:
        lines = f.read().split(b"\n")[2:]
    if lines and lines[-1] == b"":
        lines.pop()
    with open(os.path.join(folder, "largest.trk"), "wb") as f:
        f.write(b"%d\n%d\n" % (LARGEST_WIDTH, LARGEST_HEIGHT))
        n = len(lines)
        for y in range(LARGEST_HEIGHT):
            line = lines[y % n] + lines[(y + 7) % n] + lines[y % n]
            f.write(line[:LARGEST_WIDTH].ljust(LARGEST_WIDTH, b"w") + b"\n")


def largest():
    with tempfile.TemporaryDirectory(prefix="rastrex-bench-") as folder:
        os.chdir(folder)
        run([MAKE_PICTURE, folder], folder)
        write_largest(folder)
        one_env = dict(os.environ, RASTREX_THREADS="1")
        all_env = {k: v for k, v in os.environ.items() if k != "RASTREX_THREADS"}
        every, one, every_rss, ratios = [], [], [], []

        def go(env):
            for name in ("largest.jpg", "largest.tif"):
                if os.path.exists(name):
                    os.remove(name)
            # A gigabyte of the round before still on its way to the device would make the
            # kernel hold this run's writes back: every run starts with the cache clean.
            os.sync()
            return run([RASTREX, "largest.trk"], folder, env, codes=(1,))

        # One run of each, not counted: the first gigabyte this process tree touches after a
        # pause comes back from the host page by page and took seconds, which would fall on
        # whichever run came first.
        go(all_env), go(one_env)
        for r in range(ROUNDS):
            if r % 2 == 0:
                a, b = go(all_env), go(one_env)
            else:
                b, a = go(one_env), go(all_env)
            every.append(a[0]); every_rss.append(a[1]); one.append(b[0])
            ratios.append(a[0] / b[0])
        if not os.path.exists("largest.tif"):
            sys.exit("rastrex wrote no largest.tif")
        print(f"Whole run on the largest track file ({LARGEST_WIDTH} x {LARGEST_HEIGHT}; the "
              f"JPEG writer refuses it, the TIFF is written), {ROUNDS} rounds:")
        print(f"  all threads {1000 * statistics.median(every):8.1f} ms   one thread "
              f"{1000 * statistics.median(one):8.1f} ms   ratio {statistics.median(ratios):.3f}")
        print(memory_line(max(every_rss), LARGEST_WIDTH, LARGEST_HEIGHT, " (all threads)"))


def main():
    with tempfile.TemporaryDirectory(prefix="rastrex-bench-") as folder:
        os.chdir(folder)
        run([MAKE_PICTURE, folder], folder)
        ours, peer, floor, ours_rss, peer_rss, ratios = [], [], [], [], [], []
        sizes = None
        for r in range(ROUNDS):
            # Every run writes new files, as on a first conversion (a replaced file also
            # waits for the device, which the peer tools never do).
            for name in ("picture.jpg", "picture.tif", "peer.jpg", "peer.tif", "floor.jpg",
                         "floor.tif"):
                if os.path.exists(name):
                    os.remove(name)

            def mine():
                return run([RASTREX, "picture.trk"], folder)

            def theirs():
                a = run(["cjpeg", "-quality", "80", "-sample", "1x1", "-dct", "int",
                         "-outfile", "peer.jpg", "picture.ppm"], folder)
                b = run(["ppm2tiff", "-c", "none", "picture.ppm", "peer.tif"], folder)
                return a[0] + b[0], max(a[1], b[1])

            def system():
                # Our outputs' sizes, from the first run of ours.
                return run([SYSTEM_FLOOR, "picture.trk", str(SIDE), str(SIDE), *sizes], folder)

            if sizes is None:
                o = mine()
                sizes = [str(os.path.getsize(n)) for n in ("picture.jpg", "picture.tif")]
                p, f = theirs(), system()
            elif r % 3 == 0:
                o, p, f = mine(), theirs(), system()
            elif r % 3 == 1:
                p, f, o = theirs(), system(), mine()
            else:
                f, o, p = system(), mine(), theirs()
            ours.append(o[0]); ours_rss.append(o[1])
            peer.append(p[0]); peer_rss.append(p[1])
            floor.append(f[0] / p[0])
            ratios.append(o[0] / p[0])
        peak = max(ours_rss)
        print(f"Whole run on a {SIDE} x {SIDE} track file, {ROUNDS} rounds:")
        print(f"  rastrex {1000 * statistics.median(ours):8.1f} ms   cjpeg + ppm2tiff "
              f"{1000 * statistics.median(peer):8.1f} ms   ratio {statistics.median(ratios):.3f}")
        print(f"  the system part alone (bench_system_floor) ratio {statistics.median(floor):.3f}; "
              f"ours above it {statistics.median(ratios) - statistics.median(floor):.3f}")
        print(memory_line(peak, SIDE, SIDE, f", peer tools {max(peer_rss) / 1024:.1f} MiB"))


largest() if LARGEST else main()
