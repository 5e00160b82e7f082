#!/usr/bin/env python3
"""Writes hierarchies whose regions talk through local signals, for the
benchmark of bench/run_locals.sh and for tests.

    gen_locals.py ring N DIR           a ring of N regions
    gen_locals.py ring-reversed N DIR  the same, regions listed last first
    gen_locals.py ring-cycle N DIR     a ring closed on itself (no reaction)
    gen_locals.py controller DIR       a machine controller with 20 locals
    gen_locals.py token N DIR          a token passed around N regions in one instant

DIR receives main.zem, whose state `run` runs lib/cell.zem, a parallel
automaton that declares the local signals; each region runs an automaton of
its own under lib/. `main` leaves `run` by a strong abort on `estop` for
`halted`, and `halted` goes back to `run` on `reset` (a new set of locals).

ring: region 0 toggles between `a` and `b` on the input `I` and emits L0;
region i (0 < i < N) toggles on L(i-1) and emits L(i); the last region also
outputs O. With I present the token passes through every region in one
instant and O is output: N - 1 locals are read (L(N-1) by nobody but the
zem check of locals never read is spared by the last region, which emits
none: it outputs O instead).
ring-cycle: region 0 toggles on `not L(N-1)` instead: no reaction at all.

token (for skelvo -full, bench/run_ring.sh): DIR receives main.zem, whose
state `body` runs lib/ring.zem, a parallel automaton of N regions that
declares the local signals L0 .. L(N-1). Region 0 waits for the input `go`
and emits L0; region i waits for L(i-1) and emits L(i); the last one does
`done` too. All of it happens in the instant of `go`: every region is then
done (a final state), and so is the ring, whose normal termination leads
`main` to `idle`; `reset` (a strong abort) starts it over. Without deciding
each local as soon as the regions that can emit it have moved, the product
would try 2^N combinations of moves in the first state.

controller: a machine cell. Four sensor regions (part, door, jam,
temperature) turn inputs into locals; a mode region (manual / automatic); a
safety interlock that trips on a jam, heat or an open door and is
acknowledged by `ack`; a sequencer that clamps a part, presses it and ejects
it, each step a request to an actuator region (clamp, press, ejector) and an
acknowledgement back; a batch counter; an alarm lamp. Outputs are the
actuators' commands and the lamp.
"""
import os
import sys


def zem(name, model, runs, actions, states, transitions, inputs=(), locals_=()):
    lines = [f"Name: {name} : {model};", "Type:", ";", "Input:",
             ",\n".join(f"{i}: bool" for i in inputs), ";", "Sensor:", ";", "Output:", ";",
             "Local:", ",\n".join(f"{s}: bool" for s in locals_), ";", "Variable:", ";", "Run:",
             ",\n".join(f'"lib": {r}: {r}' for r in runs), ";", "Function:", ";",
             "Constant:", ";", "Action:", ",\n".join(f'"{a}"' for a in actions), ";",
             "Star:", ",\n".join(states), ";", "Transition:", ",\n".join(transitions), ";"]
    return "\n".join(lines) + "\n"


def st(name, final=False, run=-1):
    return f'{"FS" if final else "NS"}: "{name}" 0 0 : {run} : '


def tr(src, dst, cond, acts=(), kind=1):
    return f'From: {src} To: {dst} Type: {kind} By: : 0 0 0 "{cond}" / ' + \
        "".join(f"{a} " for a in acts)


class automaton:
    """A plain automaton given by its states and transitions, with actions as
    texts (numbered in the order they first appear)."""

    def __init__(self, name, states, inputs=()):
        self.name, self.states, self.inputs = name, states, inputs
        self.actions, self.transitions = [], [tr(-1, 0, "")]

    def on(self, src, dst, cond, *acts):
        ids = []
        for a in acts:
            if a not in self.actions:
                self.actions.append(a)
            ids.append(self.actions.index(a))
        self.transitions.append(tr(self.states.index(src), self.states.index(dst), cond, ids))
        return self

    def text(self):
        return zem(self.name, "synccharts_model:", [], self.actions,
                   [st(s) for s in self.states], self.transitions, self.inputs)


def ring(n, reversed_=False, cycle=False):
    regions = []
    for i in range(n):
        a = automaton(f"r{i}", ["a", "b"], ["I"] if i == 0 else [])
        cond = ("not L%d" % (n - 1) if cycle else "I") if i == 0 else f"L{i - 1}"
        acts = [f"emit L{i}"] if i < n - 1 or cycle else ["O"]
        a.on("a", "b", cond, *acts).on("b", "a", cond, *acts)
        regions.append(a)
    nlocals = n if cycle else n - 1
    return regions[::-1] if reversed_ else regions, [f"L{i}" for i in range(nlocals)]


def controller():
    rs = []
    # Sensors: an input seen is a local of the instant.
    for name, inp, local in [("part", "part", "PartAt"), ("door", "door", "DoorOpen"),
                             ("jam", "jam", "Jam"), ("temp", "hot", "Hot")]:
        a = automaton(f"sense_{name}", ["watch"], [inp]).on("watch", "watch", inp, f"emit {local}")
        if name == "part":
            a.on("watch", "watch", f"not {inp}", "emit PartGone")
        rs.append(a)
    fault = "(Jam or Hot or DoorOpen)"
    # The safety interlock: SafeOk while nothing is wrong; Trip (and the
    # lamp's request) at once when something is, until acknowledged.
    rs.append(automaton("safety", ["ok", "tripped"], ["ack"])
              .on("ok", "tripped", fault, "emit Trip", "emit AlarmReq")
              .on("ok", "ok", f"not {fault}", "emit SafeOk")
              .on("tripped", "ok", f"ack and not {fault}", "emit SafeOk", "emit AlarmOff")
              .on("tripped", "tripped", f"not (ack and not {fault})", "emit Trip"))
    # The mode: automatic while asked and safe; a trip or `stop` falls back.
    rs.append(automaton("mode", ["manual", "auto"], ["auto", "stop"])
              .on("manual", "auto", "auto and SafeOk", "emit AutoOn")
              .on("auto", "manual", "stop or Trip", "emit StopReq")
              .on("auto", "auto", "not (stop or Trip)", "emit AutoOn"))
    # The sequencer: clamp, press, eject, each asked of an actuator (which
    # obeys in the same instant) and acknowledged (read in a later instant).
    rs.append(automaton("sequencer", ["idle", "clamping", "pressing", "ejecting"])
              .on("idle", "clamping", "AutoOn and PartAt", "emit ClampReq")
              .on("clamping", "pressing", "ClampAck and not StopReq", "emit PressReq")
              .on("clamping", "idle", "StopReq", "emit Release")
              .on("pressing", "ejecting", "PressAck", "emit EjectReq")
              .on("pressing", "idle", "StopReq and not PressAck", "emit Release")
              .on("ejecting", "idle", "EjectAck", "emit CycleDone", "emit Release"))
    # The actuators: the clamp holds its acknowledgement while closed; the
    # press strokes in two instants (not while tripped); the ejector
    # acknowledges once the part is gone.
    rs.append(automaton("clamp", ["open", "closed"])
              .on("open", "closed", "ClampReq", "clamp_close")
              .on("closed", "open", "Release", "clamp_open")
              .on("closed", "closed", "not Release", "emit ClampAck"))
    rs.append(automaton("press", ["up", "down"])
              .on("up", "down", "PressReq and not Trip", "press_down")
              .on("down", "up", "", "press_up", "emit PressAck"))
    rs.append(automaton("ejector", ["home", "out"])
              .on("home", "out", "EjectReq", "eject")
              .on("out", "home", "PartGone", "retract", "emit EjectAck"))
    # The batch counter: three cycles make a batch.
    rs.append(automaton("batch", ["c0", "c1", "c2"])
              .on("c0", "c1", "CycleDone").on("c1", "c2", "CycleDone")
              .on("c2", "c0", "CycleDone", "emit BatchDone"))
    # The lamp: on at a trip, off when acknowledged; a batch blinks it.
    rs.append(automaton("lamp", ["dark", "lit"])
              .on("dark", "lit", "AlarmReq", "lamp_on")
              .on("dark", "dark", "BatchDone and not AlarmReq", "lamp_blink")
              .on("lit", "dark", "AlarmOff", "lamp_off"))
    locals_ = ["PartAt", "PartGone", "DoorOpen", "Jam", "Hot", "Trip", "SafeOk", "AlarmReq", "AlarmOff",
               "AutoOn", "StopReq", "ClampReq", "ClampAck", "PressReq", "PressAck", "Release",
               "EjectReq", "EjectAck", "CycleDone", "BatchDone"]
    return rs, locals_


def write(out, regions, locals_):
    os.makedirs(os.path.join(out, "lib"), exist_ok=True)
    for r in regions:
        with open(os.path.join(out, "lib", f"{r.name}.zem"), "w") as f:
            f.write(r.text())
    cell = zem("cell", "par_automata_model:", [r.name for r in regions], [],
               [st(f"p_{r.name}", False, i) for i, r in enumerate(regions)], [], (), locals_)
    with open(os.path.join(out, "lib", "cell.zem"), "w") as f:
        f.write(cell)
    main = zem("main", "synccharts_model:", ["cell"], [], [st("run", False, 0), st("halted")],
               [tr(-1, 0, ""), tr(0, 1, "estop"), tr(1, 0, "reset")], ["estop", "reset"])
    with open(os.path.join(out, "main.zem"), "w") as f:
        f.write(main)


def token(n, out):
    os.makedirs(os.path.join(out, "lib"), exist_ok=True)
    for i in range(n):
        wait = "go" if i == 0 else f"L{i - 1}"
        actions = [f"emit L{i}"] + (["done"] if i == n - 1 else [])
        with open(os.path.join(out, "lib", f"r{i}.zem"), "w") as f:
            f.write(zem(f"r{i}", "synccharts_model:", [], actions, [st("w"), st("d", True)],
                        [tr(-1, 0, ""), tr(0, 1, wait, range(len(actions)))],
                        ["go"] if i == 0 else []))
    with open(os.path.join(out, "lib", "ring.zem"), "w") as f:
        f.write(zem("ring", "par_automata_model:", [f"r{i}" for i in range(n)], [],
                    [st(f"g{i}", run=i) for i in range(n)], [], (), [f"L{i}" for i in range(n)]))
    with open(os.path.join(out, "main.zem"), "w") as f:
        f.write(zem("main", "synccharts_model:", ["ring"], [], [st("body", run=0), st("idle")],
                    [tr(-1, 0, ""), tr(0, 1, "", kind=3), tr(0, 0, "reset"), tr(1, 0, "reset")],
                    ["go", "reset"]))


def main():
    shape = sys.argv[1]
    if shape == "token":
        out = sys.argv[3]
        token(int(sys.argv[2]), out)
        print(os.path.join(out, "main.zem"))
        return
    if shape == "controller":
        regions, locals_ = controller()
        out = sys.argv[2]
    else:
        n, out = int(sys.argv[2]), sys.argv[3]
        regions, locals_ = ring(n, shape == "ring-reversed", shape == "ring-cycle")
    write(out, regions, locals_)
    print(os.path.join(out, "main.zem"))


if __name__ == "__main__":
    main()
