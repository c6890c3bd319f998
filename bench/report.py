#!/usr/bin/env python3
"""Every ratio of one `make bench` run beside its target, from the benchmarks' JSON output.

Usage: report.py BENCH_DIR. Reads BENCH_DIR/store.json, scale.json and real.json (Google
Benchmark's --benchmark_out), prints one table and writes BENCH_DIR/results.json as a list of
{"name", "value", "target", "met"}. Every figure is "at most the target".
"""
import json
import os
import sys

# (name, file, benchmark name, counter, target, what it is)
FIGURES = [
    ("read_all_titles", "store.json", "BM_ReadAllTitles/10000/manual_time", "x_floor", 3.0,
     "read every title / read floor"),
    ("read_titles_key_by_key", "store.json", "BM_ReadTitlesKeyByKey/10000/manual_time", "x_floor", 3.0,
     "read every title key by key, no command open / read floor"),
    ("rewrite_2000_keys", "store.json", "BM_Rewrite2000Keys/10000/iterations:21/manual_time", "x_floor", 2.0,
     "2,000 keys rewritten in one command / write floor"),
    ("encrypt", "store.json", "BM_EncryptText/repeats:3", "x_hex", 4.0,
     "encrypt 10,000 characters / hex encoding"),
    ("decrypt", "store.json", "BM_DecryptText/repeats:3", "x_hex", 4.0,
     "decrypt 10,000 characters / hex encoding"),
    # A vector kernel stays while it takes at most 1 / 1.3 of its plain loop's time.
    ("line_breaks_sse2", "store.json", "BM_LineBreaksSse2OverPlain/iterations:31/manual_time", "x_floor", 0.77,
     "find the line breaks of 42 MB, SSE2 / plain loop"),
    ("ascii_bytes_sse2", "store.json", "BM_AsciiBytesSse2OverPlain/iterations:31/manual_time", "x_floor", 0.77,
     "check 42 MB is ASCII, SSE2 / plain loop"),
    ("encipher_ssse3", "store.json", "BM_EncipherSsse3OverPortable/iterations:31/manual_time", "x_floor", 0.77,
     "encipher 10,000 memos, SSSE3 / plain loops"),
    ("vault_startup", "store.json", "BM_StartUpVaultBesideClassic/iterations:31/manual_time", "vault_x_classic", 1.5,
     "vault start-up / classic start-up"),
    ("vault_delete", "store.json", "BM_DeleteVaultBesideClassic/iterations:15/manual_time", "vault_x_classic",
     1.5, "vault delete / classic delete"),
    ("launch_to_prompt", "scale.json", "BM_LaunchToPrompt/iterations:9/manual_time", "x_nofile", 1.2,
     "launch to the prompt / the same with no file"),
    ("startup", "scale.json", "BM_StartUpToShownMainWindow/iterations:21/manual_time", "x_floor", 1.5,
     "start-up to the shown main window / read floor"),
    ("delete", "scale.json", "BM_DeleteFirstMemo/iterations:21/manual_time", "x_floor", 1.3,
     "delete the first memo / write floor"),
    ("add", "scale.json", "BM_AddMemo/iterations:21/manual_time", "x_floor", 1.3,
     "add a memo / write floor"),
    ("password_change", "scale.json", "BM_PasswordChange/iterations:21/manual_time", "x_floor", 1.3,
     "change the password / re-key and write floor"),
    ("dropdown_open", "scale.json", "BM_OpenDropDown/iterations:41/manual_time", "x_small", 1.5,
     "open the title drop-down at 10,000 memos / at 10"),
    ("memory_password_alone", "scale.json", "BM_PasswordChangeMemory/iterations:1/manual_time", "held_x_file", 1.2,
     "resident after a password change straight after start-up, files above the baseline"),
    ("memory_real_password", "real.json", "BM_RealPasswordChangeMemory/iterations:1/manual_time", "held_x_file",
     1.2, "the real program: resident after a password change, files above one memo"),
    ("memory_peak", "scale.json", "BM_SessionMemory/iterations:1/manual_time", "peak_x_file", 1.5,
     "peak resident over the session, files above the no-file baseline"),
]
for stage, what in [("start-up", "start-up"), ("delete", "the delete"), ("add", "the add"),
                    ("password", "the password change")]:
    FIGURES.append((f"memory_after_{stage.replace('-', '')}", "scale.json",
                    "BM_SessionMemory/iterations:1/manual_time", f"held_x_file_after_{stage}", 1.2,
                    f"resident after {what}, files above the baseline"))


def load(path):
    try:
        with open(path) as f:
            return {b["name"]: b for b in json.load(f)["benchmarks"]}
    except (OSError, ValueError, KeyError):
        return {}


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else "build/bench"
    runs = {name: load(os.path.join(folder, name)) for name in ("store.json", "scale.json", "real.json")}
    results = []
    for name, source, bench, counter, target, what in FIGURES:
        value = runs[source].get(bench, {}).get(counter)
        results.append({"name": name, "value": value, "target": target,
                         "met": value is not None and value <= target, "what": what})

    width = max(len(r["what"]) for r in results)
    print()
    print(f"{'figure':<{width}}  {'value':>7}  {'target':>7}  result")
    for r in results:
        value = "-" if r["value"] is None else f"{r['value']:.2f}x"
        print(f"{r['what']:<{width}}  {value:>7}  {r['target']:>6.2f}x  {'met' if r['met'] else 'missed'}")
    with open(os.path.join(folder, "results.json"), "w") as f:
        json.dump([{k: r[k] for k in ("name", "value", "target", "met")} for r in results], f, indent=2)
        f.write("\n")


if __name__ == "__main__":
    main()
