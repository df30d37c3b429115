#!/usr/bin/env python3
"""Runs a command and prints the peak of its process tree's memory: the resident set sizes of the
command and of every process under it, summed, sampled every 20 ms, and the tree's CPU time.

Usage: tree-peak.py COMMAND [ARGUMENT...]; the command's own output is discarded."""
import os, subprocess, sys, time


def parents():
    found = {}
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            with open(f"/proc/{name}/stat") as stat:
                fields = stat.read().rsplit(")", 1)[1].split()
            found[int(name)] = int(fields[1])
        except (OSError, IndexError, ValueError):
            pass
    return found


def resident_kb(pid):
    try:
        with open(f"/proc/{pid}/status") as status:
            for line in status:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


start = time.monotonic()
child = subprocess.Popen(sys.argv[1:], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
peak = peak_count = 0
while child.poll() is None:
    links = parents()
    tree, frontier = {child.pid}, [child.pid]
    while frontier:
        pid = frontier.pop()
        for other, parent in links.items():
            if parent == pid and other not in tree:
                tree.add(other)
                frontier.append(other)
    total = sum(resident_kb(pid) for pid in tree)
    if total > peak:
        peak, peak_count = total, len(tree)
    time.sleep(0.02)
times = os.times()
print(f"{time.monotonic() - start:.2f} s wall, {times.children_user:.2f} s user + {times.children_system:.2f} s sys, "
      f"tree peak {peak // 1024} MB in {peak_count} processes, exit {child.returncode}")
