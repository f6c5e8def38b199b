#!/usr/bin/env python3
"""OpenBench SPSA for the evaluation parameters, through an engine built with
-DQUARVINT_PARAM_OPTIONS=ON (every parameter value is then a spin option <Param>_<i>).

    python3 tools/spsa.py inputs ENGINE PasserBonus Shield_3 ...
        OpenBench's SPSA input, one line a value: name, int, value, min, max, c_end, r_end
        (a parameter's name stands for all its values)
    python3 tools/spsa.py params ENGINE TUNED > params/spsa.txt
        a parameter file for the ParamFile option from OpenBench's tuned values (lines
        "name, value"): every parameter's "set" line, the tuned values in place of the
        engine's defaults
"""
import re
import subprocess
import sys

OPTION = re.compile(r"option name ([A-Za-z]+)_(\d+) type spin default (-?\d+) min (-?\d+) max (-?\d+)$")
# OpenBench's end-of-run perturbation as a share of the range, and its end learning rate.
C_END_SHARE = 1 / 20
R_END = 0.002


def engine_options(engine):
    """{param: [(default, min, max), ...]} in the engine's order."""
    out = subprocess.run([engine], input="uci\nquit\n", capture_output=True, text=True, check=True).stdout
    params = {}
    for line in out.splitlines():
        m = OPTION.match(line)
        if m:
            name, index = m.group(1), int(m.group(2))
            values = params.setdefault(name, [])
            if index != len(values):
                sys.exit(f"spsa.py: {engine} lists {name}_{index} out of order")
            values.append(tuple(int(g) for g in m.groups()[2:]))
    if not params:
        sys.exit(f"spsa.py: {engine} lists no parameter options (build it with -DQUARVINT_PARAM_OPTIONS=ON)")
    return params


def split_name(params, name):
    """A value's name to (param, index); exits on a name the engine does not list."""
    m = re.fullmatch(r"([A-Za-z]+)_(\d+)", name)
    if not m or m.group(1) not in params or int(m.group(2)) >= len(params[m.group(1)]):
        sys.exit(f"spsa.py: no parameter value {name}")
    return m.group(1), int(m.group(2))


def inputs(params, names):
    for name in names:
        if name in params:
            chosen = [(name, i) for i in range(len(params[name]))]
        else:
            chosen = [split_name(params, name)]
        for param, i in chosen:
            value, low, high = params[param][i]
            c_end = max(0.5, round((high - low) * C_END_SHARE, 2))
            print(f"{param}_{i}, int, {value}, {low}, {high}, {c_end}, {R_END}")


def tuned_params(params, lines):
    values = {p: [v[0] for v in vs] for p, vs in params.items()}
    for number, line in enumerate(lines, 1):
        if not line.strip():
            continue
        fields = [f.strip() for f in line.split(",")]
        if len(fields) != 2:
            sys.exit(f"spsa.py: line {number} is not 'name, value': {line.strip()}")
        param, i = split_name(params, fields[0])
        try:
            value = round(float(fields[1]))
        except ValueError:
            sys.exit(f"spsa.py: line {number}: {fields[1]} is not a number")
        _, low, high = params[param][i]
        values[param][i] = min(max(value, low), high)
    for param, vs in values.items():
        print(f"set {param} " + ",".join(str(v) for v in vs))


def main():
    if len(sys.argv) < 4 or sys.argv[1] not in ("inputs", "params"):
        sys.exit(__doc__)
    params = engine_options(sys.argv[2])
    if sys.argv[1] == "inputs":
        inputs(params, sys.argv[3:])
    else:
        with open(sys.argv[3]) as f:
            tuned_params(params, f.readlines())


if __name__ == "__main__":
    main()
