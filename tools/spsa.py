#!/usr/bin/env python3
"""OpenBench SPSA for the evaluation parameters, through an engine that offers parameter
values as spin options <Param>_<i>: a build of a tree with params/spsa.txt offers the values
that file names, one built with -DQUARVINT_PARAM_OPTIONS=ON all of them.

    python3 tools/spsa.py inputs ENGINE [PasserBonus Shield_3 ...]
        OpenBench's SPSA input, one line a value: name, int, value, min, max, c_end, r_end
        (a parameter's name stands for all its values; with no names, those params/spsa.txt
        lists), in the engine's order; the last line ends without a line feed, as
        OpenBench's form takes it
    python3 tools/spsa.py params ENGINE TUNED > tuned.txt
        a parameter file for the ParamFile option from OpenBench's tuned values (lines
        "name, value"): every parameter's "set" line, the tuned values in place of the
        engine's defaults
"""
import os
import re
import subprocess
import sys

OPTION = re.compile(r"option name ([A-Za-z]+)_(\d+) type spin default (-?\d+) min (-?\d+) max (-?\d+)$")
# OpenBench's end-of-run perturbation as a share of the range, and its end learning rate.
C_END_SHARE = 1 / 20
R_END = 0.002
NAMES_FILE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "params", "spsa.txt")


def run(engine, commands):
    text = "".join(c + "\n" for c in commands + ["quit"])
    return subprocess.run([engine], input=text, capture_output=True, text=True, check=True).stdout.splitlines()


def engine_state(engine):
    """The engine's parameters, {param: [value, ...]} in its order, and the values it offers
    as options, {(param, index): (default, min, max)}."""
    lines = run(engine, ["uci", "list"])
    names = lines[lines.index("uciok") + 1:] if "uciok" in lines else []
    options = {}
    for line in lines:
        m = OPTION.match(line)
        if m:
            options[m.group(1), int(m.group(2))] = tuple(int(g) for g in m.groups()[2:])
    if not options:
        sys.exit(f"spsa.py: {engine} offers no parameter options (build it with params/spsa.txt, or with -DQUARVINT_PARAM_OPTIONS=ON)")
    got = run(engine, [f"get {name}" for name in names])
    values = {name: [int(v) for v in line.split(",") if v] for name, line in zip(names, got)}
    return values, options


def offered(options, engine, param, index):
    if (param, index) not in options:
        sys.exit(f"spsa.py: {engine} offers no option {param}_{index} (build it with params/spsa.txt naming it)")
    return param, index


def value_name(values, options, engine, name):
    """A value's name to (param, index); exits on a name the engine does not offer."""
    m = re.fullmatch(r"([A-Za-z]+)_(0|[1-9]\d*)", name)
    if not m or m.group(1) not in values or int(m.group(2)) >= len(values[m.group(1)]):
        sys.exit(f"spsa.py: no parameter value {name}")
    return offered(options, engine, m.group(1), int(m.group(2)))


def file_names(path):
    """The names of a names file as the build reads them: `#` starts a comment."""
    try:
        with open(path, encoding="utf-8-sig") as f:
            return [n for n in (line.split("#")[0].strip() for line in f) if n]
    except OSError as e:
        sys.exit(f"spsa.py: no names given and cannot read {path}: {e.strerror}")


def inputs(engine, names):
    values, options = engine_state(engine)
    chosen = set()
    for name in names:
        if name in values:
            chosen.update(offered(options, engine, name, i) for i in range(len(values[name])))
        else:
            chosen.add(value_name(values, options, engine, name))
    lines = []
    for param, index in options:
        if (param, index) in chosen:
            value, low, high = options[param, index]
            c_end = max(0.5, round((high - low) * C_END_SHARE, 2))
            lines.append(f"{param}_{index}, int, {value}, {low}, {high}, {c_end}, {R_END}")
    sys.stdout.write("\n".join(lines))


def tuned_params(engine, lines):
    values, options = engine_state(engine)
    for number, line in enumerate(lines, 1):
        if not line.strip():
            continue
        fields = [f.strip() for f in line.split(",")]
        if len(fields) != 2:
            sys.exit(f"spsa.py: line {number} is not 'name, value': {line.strip()}")
        param, i = value_name(values, options, engine, fields[0])
        try:
            value = round(float(fields[1]))
        except ValueError:
            sys.exit(f"spsa.py: line {number}: {fields[1]} is not a number")
        _, low, high = options[param, i]
        values[param][i] = min(max(value, low), high)
    for param, vs in values.items():
        print(f"set {param} " + ",".join(str(v) for v in vs))


def main():
    if len(sys.argv) < 3 or sys.argv[1] not in ("inputs", "params") or (sys.argv[1] == "params" and len(sys.argv) != 4):
        sys.exit(__doc__)
    if sys.argv[1] == "inputs":
        inputs(sys.argv[2], sys.argv[3:] or file_names(NAMES_FILE))
    else:
        with open(sys.argv[3]) as f:
            tuned_params(sys.argv[2], f.readlines())


if __name__ == "__main__":
    main()
