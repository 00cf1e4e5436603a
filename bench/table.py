#!/usr/bin/env python3
"""Prints Google Benchmark JSON (build/bench.json) as a Markdown table: per
benchmark the median time per frame (for a Sequence, the whole job's share per
frame), megapixels per second and the ratio to the floor (median aggregates
when the run had repetitions).

    bench/table.py [build/bench.json] [NAME-SUBSTRING ...]
"""
import json
import sys


def main():
    path = sys.argv[1] if len(sys.argv) > 1 else "build/bench.json"
    wanted = sys.argv[2:]
    with open(path) as f:
        runs = json.load(f)["benchmarks"]
    aggregated = any(r.get("run_type") == "aggregate" for r in runs)
    rows = []
    for r in runs:
        if aggregated and r.get("aggregate_name") != "median":
            continue
        name = r.get("run_name", r["name"]).replace("/manual_time", "")
        if wanted and not any(w in name for w in wanted):
            continue
        scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[r.get("time_unit", "ns")]
        ms = r.get("ms_per_frame", r["real_time"] * scale)
        mpix = r.get("mpix_per_s")
        ratio = r.get("floor_ratio")
        rows.append((name, ms, mpix, ratio))
    print("| benchmark | ms per frame | Mpix/s | × floor |")
    print("|---|---:|---:|---:|")
    for name, ms, mpix, ratio in rows:
        print("| %s | %.2f | %s | %s |" % (name, ms, "%.0f" % mpix if mpix else "",
                                           "%.1f" % ratio if ratio else ""))


if __name__ == "__main__":
    main()
