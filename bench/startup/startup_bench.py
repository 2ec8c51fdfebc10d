#!/usr/bin/python3
"""pmftool subset as a whole process against hb-subset --retain-gids on the
same fonts and characters: start-up, reading, subsetting and writing, the way a
user meets them. Runs alternate between the two tools, so a busy machine slows
both alike; each figure is the median of many runs, as wall time and as the
CPU time (user + system) the process used, which a loaded machine disturbs
less.

    bench/startup/startup_bench.py [--pmftool PATH] [--hb-subset PATH] [--runs N]
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

from fontTools.ttLib import TTFont

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

# (label, font, first code, count): the first `count` characters the font maps
# from `first code` on.
CASES = [
    ("DejaVu Sans, 100 characters", "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 0x21, 100),
    ("IPA Gothic, 1000 characters", "/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf", 0x4E00,
     1000),
]


def mapped_codes(font_path, first, count):
    cmap = TTFont(font_path, lazy=True).getBestCmap()
    codes = sorted(c for c in cmap if first <= c <= 0xFFFF)[:count]
    if len(codes) < count:
        sys.exit(f"{font_path} maps only {len(codes)} characters from U+{first:04X}")
    return ",".join(f"{c:X}" for c in codes)


def run_once(command, must_succeed=True):
    """Wall and CPU milliseconds of one run of `command`."""
    began = time.perf_counter()
    child = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    stderr = child.stderr.read()
    _, status, usage = os.wait4(child.pid, 0)
    wall = (time.perf_counter() - began) * 1000.0
    child.returncode = os.waitstatus_to_exitcode(status)
    if must_succeed and child.returncode != 0:
        sys.exit(f"{command[0]} failed ({child.returncode}): {stderr.decode(errors='replace')}")
    return wall, (usage.ru_utime + usage.ru_stime) * 1000.0


def compare(label, ours, peer, runs):
    times = {"ours": [], "peer": []}
    for _ in range(runs):
        times["ours"].append(run_once(ours[0], ours[1]))
        times["peer"].append(run_once(peer[0], peer[1]))
    line = f"{label:30}"
    for column in (0, 1):
        a = statistics.median(t[column] for t in times["ours"])
        b = statistics.median(t[column] for t in times["peer"])
        line += f" {a:8.2f} {b:8.2f} {a / b:6.2f}"
    print(line, flush=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--pmftool", default=os.path.join(ROOT, "build/default/tools/pmftool/pmftool"))
    parser.add_argument("--hb-subset", default=shutil.which("hb-subset") or "/usr/bin/hb-subset")
    parser.add_argument("--runs", type=int, default=60)
    args = parser.parse_args()
    for tool in (args.pmftool, args.hb_subset):
        if not os.access(tool, os.X_OK):
            sys.exit(f"not found: {tool} (build pmftool; hb-subset comes with libharfbuzz-bin)")

    print(f"{'':30} {'--------- wall ms ----------':>24} {'---------- CPU ms ----------':>24}")
    print(f"{'case':30} {'pmftool':>8} {'hb':>8} {'ratio':>6} {'pmftool':>8} {'hb':>8} {'ratio':>6}")
    with tempfile.TemporaryDirectory(prefix="vardo-startup-") as folder:
        ours_out = os.path.join(folder, "ours.ttf")
        peer_out = os.path.join(folder, "peer.ttf")
        # Start-up alone: pmftool printing its usage, hb-subset its version.
        compare("no work (usage / --version)", ([args.pmftool], False),
                ([args.hb_subset, "--version"], True), args.runs)
        for label, font, first, count in CASES:
            codes = mapped_codes(font, first, count)
            ours = [args.pmftool, "subset", font, ours_out, "--codes", codes]
            peer = [args.hb_subset, "--retain-gids", f"--unicodes={codes}",
                    f"--output-file={peer_out}", font]
            compare(label, (ours, True), (peer, True), args.runs)
    print("ratio = pmftool / hb-subset (medians); the goal is 1.00 or less")


if __name__ == "__main__":
    main()
