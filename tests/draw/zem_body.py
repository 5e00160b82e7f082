"""A second, independent reading of an automaton file for the drawing tests:
the action table, the states and the transitions, enough to know what a
picture of the file must show. Not a full reader: files that the tool itself
refuses are never given to it."""

import re

TOKEN = re.compile(rb'"[^"]*"|[A-Za-z_][A-Za-z0-9_]*:|-?[0-9]+\.[0-9]*|-?[0-9]+|[A-Za-z0-9_]+|[:,;/()]')


def tokens(data):
    return [m.group(0) for m in TOKEN.finditer(data)]


def text(tok):
    return tok[1:-1]


def read(path):
    with open(path, "rb") as f:
        toks = tokens(f.read())
    actions = None
    if b"Action:" in toks:
        i = toks.index(b"Action:") + 1
        actions = []
        while toks[i] != b";":
            if toks[i].startswith(b'"'):
                actions.append(text(toks[i]))
            i += 1
    states, transitions = [], []
    # A parallel automaton (its states are regions) says so in its header.
    parallel = b"par_automata_model:" in toks[:8]
    if b"Star:" not in toks:
        return {"actions": actions or [], "states": states, "transitions": transitions, "parallel": parallel}
    i = toks.index(b"Star:") + 1
    while toks[i] != b";":
        if toks[i] == b",":
            i += 1
            continue
        kind = toks[i]
        name = text(toks[i + 1])
        i += 4
        run, acts = -1, []
        if toks[i] == b":":
            run = int(toks[i + 1])
            i += 2
            if toks[i].startswith(b'"'):
                i += 1
            i += 1  # ":"
            while toks[i] not in (b",", b";"):
                acts.append(int(toks[i]))
                i += 1
        states.append({"final": kind == b"FS:", "name": name, "run": run, "actions": acts})
    i = toks.index(b"Transition:", i) + 1
    while toks[i] != b";":
        if toks[i] == b",":
            i += 1
            continue
        assert toks[i] == b"From:", toks[i]
        src, dst = int(toks[i + 1]), int(toks[i + 3])
        i += 4
        kind = 0
        if toks[i] == b"Type:":
            kind = int(toks[i + 1])
            i += 2
        i += 1  # By:
        while toks[i] != b":":
            i += 3
        i += 3  # ":" and the condition position
        priority = 0
        if not toks[i].startswith(b'"'):
            priority = int(toks[i])
            i += 1
        condition = text(toks[i])
        i += 2  # the condition and "/"
        acts = []
        while toks[i] not in (b",", b";"):
            acts.append(int(toks[i]))
            i += 1
        transitions.append({"source": src, "target": dst, "kind": kind, "priority": priority,
                            "condition": condition, "actions": acts})
    return {"actions": actions, "states": states, "transitions": transitions, "parallel": parallel}


def shown(raw):
    """What a picture shows of a text from a file: None when its bytes are
    not plain UTF-8 (the picture then shows replacement characters)."""
    try:
        s = raw.decode("utf-8")
    except UnicodeDecodeError:
        return None
    if any(ord(c) < 0x20 and c not in "\t\n\r" for c in s) or "\x7f" in s:
        return None
    return s


def label(t, actions):
    """The label a transition must carry, or None when it cannot be known."""
    cond = shown(t["condition"])
    if cond is None or actions is None:
        return None
    texts = []
    for a in t["actions"]:
        if not 0 <= a < len(actions):
            texts.append("?action %d" % a)
            continue
        s = shown(actions[a])
        if s is None:
            return None
        texts.append(s)
    acts = ", ".join(texts)
    if not acts:
        return cond
    return "/ " + acts if not cond else cond + " / " + acts
