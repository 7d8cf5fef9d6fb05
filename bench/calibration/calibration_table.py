#!/usr/bin/env python3
"""The calibration table: ZELM segment scores of the training set against their targets.

calibration_table.py TARGETS_CSV RESULTS_DIR
RESULTS_DIR holds one zelm CSV results file per pair, named SOURCE.DISTORTION.csv, and may
hold SOURCE.DISTORTION.features, the line zelm_calibration_features prints for the pair.
"""
import csv
import math
import os
import sys
from collections import defaultdict


def segment_score(path):
    """Mean of the ZELM segment scores of a results file (one segment when it covers the clip)."""
    with open(path) as f:
        lines = f.read().splitlines()
    start = next(i for i, line in enumerate(lines) if line.startswith("Segment Index"))
    column = lines[start].split(",").index("ZELM")
    scores = [float(line.split(",")[column]) for line in lines[start + 1:] if line]
    return sum(scores) / len(scores)


def feature_means(results_dir, source, distortion):
    """f1, f2, finBlockiness and the two strengths of a pair, or nothing without a features file."""
    path = os.path.join(results_dir, f"{source}.{distortion}.features")
    if not os.path.exists(path):
        return []
    with open(path) as f:
        values = f.read().split()
    return [float(v) for v in values[1:6]]


def family(distortion):
    """x264_crf18 -> x264, gblur1.5 -> gblur, noise12 -> noise, mpeg2_2M -> mpeg2."""
    name = distortion.split("_")[0] if "_" in distortion else distortion.rstrip("0123456789.")
    return {"down2": "downscale"}.get(name, name)


def ranks(values):
    """Ranks from 1, ties sharing their mean rank."""
    order = sorted(range(len(values)), key=lambda i: values[i])
    result = [0.0] * len(values)
    i = 0
    while i < len(order):
        j = i
        while j + 1 < len(order) and values[order[j + 1]] == values[order[i]]:
            j += 1
        for k in range(i, j + 1):
            result[order[k]] = (i + j) / 2 + 1
        i = j + 1
    return result


def pearson(a, b):
    ma, mb = sum(a) / len(a), sum(b) / len(b)
    cov = sum((x - ma) * (y - mb) for x, y in zip(a, b))
    return cov / math.sqrt(sum((x - ma) ** 2 for x in a) * sum((y - mb) ** 2 for y in b))


def main():
    targets_csv, results_dir = sys.argv[1], sys.argv[2]
    rows, missing = [], []
    with open(targets_csv) as f:
        for row in csv.DictReader(f):
            path = os.path.join(results_dir, f"{row['source']}.{row['distortion']}.csv")
            if not os.path.exists(path):
                missing.append(f"{row['source']} {row['distortion']}")
                continue
            rows.append((row["source"], row["distortion"], segment_score(path), float(row["target"])))

    feature_names = ["f1", "f2", "finBlk", "horStr", "verStr"]
    header = f"{'source':<14}{'distortion':<15}{'ZELM':>7}{'target':>8}{'diff':>8}"
    features = {(s, d): feature_means(results_dir, s, d) for s, d, _, _ in rows}
    if any(features.values()):
        header += "".join(f"{name:>9}" for name in feature_names)
    print(header)
    for source, distortion, score, target in rows:
        line = f"{source:<14}{distortion:<15}{score:7.2f}{target:8.2f}{score - target:+8.2f}"
        print(line + "".join(f"{value:9.5f}" for value in features[(source, distortion)]))

    families = defaultdict(list)
    for _, distortion, score, target in rows:
        families[family(distortion)].append(score - target)
    print(f"\n{'family':<12}{'pairs':>6}{'bias':>8}{'MAE':>7}")
    for name, diffs in sorted(families.items()):
        print(f"{name:<12}{len(diffs):6d}{sum(diffs) / len(diffs):+8.2f}{sum(map(abs, diffs)) / len(diffs):7.2f}")

    if len(rows) > 2:
        scores, goals = [r[2] for r in rows], [r[3] for r in rows]
        mae = sum(abs(s - t) for s, t in zip(scores, goals)) / len(rows)
        print(f"\noverall ({len(rows)} pairs): Pearson {pearson(scores, goals):.3f}  "
              f"Spearman {pearson(ranks(scores), ranks(goals)):.3f}  MAE {mae:.3f}")
    if missing:
        print(f"\nno result for {len(missing)} pairs: " + ", ".join(missing))
        sys.exit(1)


if __name__ == "__main__":
    main()
