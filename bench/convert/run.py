#!/usr/bin/env python3
"""Conversion benchmark: vireo-cli convert against the ffmpeg tool with the same settings.

Generates a 60 s 640x360 H.264/AAC clip, converts it to every format of the conversion options dialog
(VCD, SVCD and DVD in PAL, 3GP, iPod, AVI, PSP, WMV, MP2, MP3, WAV, WMA) with both programs, interleaved (ours, theirs, ours, theirs ...) to share the machine's state fairly, and
prints per format the median wall time and CPU time of each and the ratios ours/ffmpeg (below 1.0:
faster than the tool). Checks that both outputs hold the same streams (codecs, frame size, frame
rate, sample rate, channels).

Usage: bench/convert/run.py [--cli PATH] [--rounds N] [--seconds S] [--keep DIR]
"""
import argparse
import json
import os
import resource
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))

# name, vireo-cli arguments, our output suffix, ffmpeg output arguments, ffmpeg output name: every
# format of the conversion options dialog, with the ffmpeg tool set to produce the same streams.
CASES = [
    ("VCD-PAL", ["--format", "VCD", "--norm", "pal"], "_vcd_pal.mpg", ["-target", "pal-vcd", "-aspect", "4:3"],
     "ref_vcd.mpg"),
    ("SVCD-PAL", ["--format", "SVCD", "--norm", "pal"], "_svcd_pal.mpg",
     ["-target", "pal-svcd", "-aspect", "4:3"], "ref_svcd.mpg"),
    ("DVD-PAL", ["--format", "DVD", "--norm", "pal"], "_dvd_pal.mpg", ["-target", "pal-dvd", "-aspect", "16:9"],
     "ref_dvd.mpg"),
    ("3GP", ["--format", "3GP"], ".3gp", ["-s", "128x96", "-ac", "1", "-ar", "8000", "-b:a", "7400"], "ref.3gp"),
    ("iPod", ["--format", "ipod"], "_ipod.mp4", ["-c:v", "mpeg4", "-c:a", "aac", "-s", "320x240"], "ref.mp4"),
    ("AVI", ["--format", "AVI"], ".avi", [], "ref.avi"),
    ("PSP", ["--format", "PSP"], "_psp.mp4",
     ["-f", "psp", "-c:v", "mpeg4", "-c:a", "aac", "-r", "15000/1001", "-ar", "24000"], "ref_psp.mp4"),
    ("WMV", ["--format", "WMV"], ".wmv", ["-c:v", "wmv2", "-c:a", "wmav2"], "ref.wmv"),
    ("MP2", ["--format", "MP2"], ".mp2", ["-vn"], "ref.mp2"),
    ("MP3", ["--format", "MP3"], ".mp3", ["-vn"], "ref.mp3"),
    ("WAV", ["--format", "WAV"], ".wav", ["-vn"], "ref.wav"),
    ("WMA", ["--format", "WMA"], ".wma", ["-vn", "-c:a", "wmav2"], "ref.wma"),
]


def timed(cmd):
    """Runs cmd; returns (wall seconds, CPU seconds of the child)."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.monotonic()
    result = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    wall = time.monotonic() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    if result.returncode != 0:
        sys.exit("failed: %s\n%s" % (" ".join(cmd), result.stderr.decode(errors="replace")))
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    return wall, cpu


def streams(path):
    out = subprocess.run(["ffprobe", "-v", "error", "-of", "json", "-show_streams", path],
                         stdout=subprocess.PIPE, check=True).stdout
    keys = ("codec_type", "codec_name", "width", "height", "r_frame_rate", "sample_rate", "channels")
    result = []
    for s in json.loads(out)["streams"]:
        if s.get("codec_type") not in ("video", "audio"):
            continue  # the DVD muxer's navigation stream is not media
        result.append(tuple(str(s.get(k, "")) for k in keys))
    return sorted(result)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--cli", default=os.path.join(ROOT, "build", "release", "bin", "vireo-cli"))
    ap.add_argument("--rounds", type=int, default=3)
    ap.add_argument("--only", help="comma-separated format names to run (default: all)")
    ap.add_argument("--seconds", type=int, default=60)
    ap.add_argument("--keep", help="work folder to keep (default: a temporary one)")
    args = ap.parse_args()
    if not os.access(args.cli, os.X_OK):
        sys.exit("vireo-cli not found at %s (build it first or pass --cli)" % args.cli)

    work = args.keep or tempfile.mkdtemp(prefix="vireo-bench-convert-")
    os.makedirs(work, exist_ok=True)
    src = os.path.join(work, "input.mp4")
    if not os.path.exists(src):
        subprocess.run(["ffmpeg", "-hide_banner", "-loglevel", "error", "-y",
                        "-f", "lavfi", "-i", "testsrc2=size=640x360:rate=25:duration=%d" % args.seconds,
                        "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=%d" % args.seconds,
                        "-ac", "2", "-c:v", "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p",
                        "-c:a", "aac", "-shortest", src], check=True)
    print("input: %d s 640x360 H.264/AAC, %d rounds, %d processors" % (args.seconds, args.rounds, os.cpu_count()))

    cases = [c for c in CASES if not args.only or c[0].lower() in args.only.lower().split(",")]
    times = {name: {"ours": [], "ffmpeg": []} for name, *_ in cases}
    mismatches = []
    for rnd in range(args.rounds):
        for name, cli_args, suffix, ff_args, ff_name in cases:
            ours_out = os.path.join(work, "input" + suffix)
            ref_out = os.path.join(work, ff_name)
            runs = [
                ("ours", [args.cli, "convert", src] + cli_args),
                ("ffmpeg", ["ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-y", "-i", src]
                 + ff_args + [ref_out]),
            ]
            if rnd % 2:
                runs.reverse()
            for who, cmd in runs:
                if who == "ours" and os.path.exists(ours_out):
                    os.remove(ours_out)  # else the program picks a "(1)" name
                times[name][who].append(timed(cmd))
            if rnd == 0:
                a, b = streams(ours_out), streams(ref_out)
                if a != b:
                    mismatches.append((name, a, b))

    print("%-8s %9s %9s %9s %9s %8s %8s" % ("format", "ours s", "ffmpeg s", "ours cpu", "ff cpu", "wall", "cpu"))
    for name, *_ in cases:
        ow = statistics.median(t[0] for t in times[name]["ours"])
        oc = statistics.median(t[1] for t in times[name]["ours"])
        fw = statistics.median(t[0] for t in times[name]["ffmpeg"])
        fc = statistics.median(t[1] for t in times[name]["ffmpeg"])
        print("%-8s %9.2f %9.2f %9.2f %9.2f %8.2f %8.2f" % (name, ow, fw, oc, fc, ow / fw, oc / fc))
    # Remove (Ctrl-C in vireo-cli) of a running DVD conversion: time from the signal to the end of
    # the process, which includes ending the task, deleting its output and the process's own exit.
    latencies = []
    for _ in range(3):
        out = os.path.join(work, "input_dvd_pal.mpg")
        if os.path.exists(out):
            os.remove(out)
        proc = subprocess.Popen([args.cli, "convert", src, "--format", "DVD", "--norm", "pal"],
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(1.0)
        start = time.monotonic()
        proc.send_signal(2)
        proc.wait()
        latencies.append((time.monotonic() - start) * 1000)
        if os.path.exists(out):
            print("REMOVE LEFT THE OUTPUT BEHIND")
    print("remove of a running conversion: median %.0f ms (max %.0f ms)"
          % (statistics.median(latencies), max(latencies)))
    if mismatches:
        for name, a, b in mismatches:
            print("STREAMS DIFFER for %s:\n  ours:   %s\n  ffmpeg: %s" % (name, a, b))
    else:
        print("streams: identical for every format")
    if not args.keep:
        shutil.rmtree(work, ignore_errors=True)
    return 1 if mismatches else 0


if __name__ == "__main__":
    sys.exit(main())
