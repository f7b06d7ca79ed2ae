"""Shared runner of the by-hand interpolation benchmarks over split SMT-LIB v2 problems.

A problem is a script prefix (logic, declarations, definitions) and a list of assertions with
the A side chosen among them. Per problem and configuration it measures, as processor times of
the child: the plain check-sat (interpolation off), check-sat plus get-interpolant with
interpolation on, and z3's plain check-sat; and it reports the interpolant's DAG size against
A's. With `check` set, z3 checks the interpolant I: A and (not I) unsat, I and B unsat, and I
names only symbols declared and used by both sides (no internal names).
"""
import os
import re
import statistics
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from cputime import run_timed  # noqa: E402

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "smt"))
from run import sexprs  # noqa: E402

TOKEN = re.compile(r";[^\n]*|\(|\)|\"(?:[^\"]|\"\")*\"|\|[^|]*\||[^\s()]+")


def add_arguments(ap, scale):
    """The options every split-problem bench takes."""
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    ap.add_argument("--tarnsol", default=os.path.join(root, "build", "tarnsol"))
    ap.add_argument("--timeout", type=float, default=20)
    ap.add_argument("--scale", type=float, default=scale)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--family", default="")
    ap.add_argument("--shared", action="store_true")
    ap.add_argument("--shared-only", action="store_true")
    ap.add_argument("--index", default="/work/shared/bench/smt/index.tsv")
    ap.add_argument("--check", action="store_true")


def parse(text):
    """Nested lists of tokens of one s-expression (explicit stack)."""
    stack = [[]]
    for tok in TOKEN.findall(text):
        if tok.startswith(";"):
            continue
        if tok == "(":
            stack.append([])
        elif tok == ")":
            top = stack.pop()
            stack[-1].append(top)
        else:
            stack[-1].append(tok)
    return stack[0][0] if stack[0] else None


def dag_size(text):
    """Distinct subterms of a term, let bindings expanded into shared nodes."""
    tree = parse(text)
    if tree is None:
        return 0
    nodes = {}
    # Post-order walk with an explicit stack; scopes map let names to node ids.
    stack = [(tree, {}, False)]
    values = []
    while stack:
        t, scope, done = stack.pop()
        if isinstance(t, str):
            values.append(scope.get(t, nodes.setdefault(("leaf", t), len(nodes))))
            continue
        if t and t[0] == "let" and len(t) == 3:
            # (let ((x e) ...) body): bindings in the outer scope, body in the new one.
            if not done:
                stack.append((t, scope, True))
                for b in reversed(t[1]):
                    stack.append((b[1], scope, False))
                continue
            ids = values[len(values) - len(t[1]):]
            del values[len(values) - len(t[1]):]
            inner = dict(scope)
            for b, i in zip(t[1], ids):
                inner[b[0]] = i
            stack.append((t[2], inner, False))
            continue
        if not done:
            stack.append((t, scope, True))
            for c in reversed(t):
                stack.append((c, scope, False))
            continue
        ids = tuple(values[len(values) - len(t):])
        del values[len(values) - len(t):]
        values.append(nodes.setdefault(("node",) + ids, len(nodes)))
    return sum(1 for k in nodes if k[0] == "node") + sum(1 for k in nodes if k[0] == "leaf")


class Problem:
    """A split problem: `prefix` commands, `asserts` (formula texts) and `in_a` flags."""

    def __init__(self, name, family, prefix, asserts, in_a):
        self.name, self.family = name, family
        self.prefix, self.asserts, self.in_a = prefix, asserts, in_a

    def plain(self):
        return "\n".join(self.prefix + ["(assert %s)" % f for f in self.asserts] +
                         ["(check-sat)"]) + "\n"

    def interpolating(self):
        lines = ["(set-option :produce-interpolants true)"] + self.prefix
        for f, a in zip(self.asserts, self.in_a):
            lines.append("(assert (! %s :interpolation-group %s))" % (f, "gA" if a else "gB"))
        return "\n".join(lines + ["(check-sat)", "(get-interpolant (gA))"]) + "\n"

    def sides(self):
        a = [f for f, x in zip(self.asserts, self.in_a) if x]
        b = [f for f, x in zip(self.asserts, self.in_a) if not x]
        return a, b


def from_script(name, family, text, how):
    """The problem of a script with one check-sat and no push/pop, its assertions split with A
    the first half ("half") or every other one ("alt"); None when the script does not fit."""
    prefix, asserts, checks = [], [], 0
    for c in sexprs(text):
        if c.startswith("(assert "):
            asserts.append(c[len("(assert "):-1])
        elif c.startswith(("(set-logic", "(declare-", "(define-")):
            prefix.append(c)
        elif c.startswith(("(push", "(pop", "(check-sat-assuming")):
            return None
        elif c == "(check-sat)":
            checks += 1
    if len(asserts) < 2 or checks != 1:
        return None
    n = len(asserts)
    in_a = [i < (n + 1) // 2 for i in range(n)] if how == "half" else [i % 2 == 0
                                                                       for i in range(n)]
    return Problem("%s/%s" % (name, how), family, prefix, asserts, in_a)


def declared(prefix):
    """name -> declaration of every declared or defined symbol, and the sort declarations."""
    out, sorts = {}, []
    for c in prefix:
        m = re.match(r"\((declare-fun|declare-const|define-fun) ([^\s()]+|\|[^|]*\|)", c)
        if m:
            out[m.group(2)] = c
        elif c.startswith(("(declare-sort", "(define-sort", "(declare-datatype")):
            sorts.append(c)
    return out, sorts


def unparse(tree):
    """Text of a parsed term (explicit stack)."""
    out, stack = [], [(tree, False)]
    while stack:
        t, close = stack.pop()
        if close:
            out.append(")")
        elif isinstance(t, str):
            out.append(t)
        else:
            out.append("(")
            stack.append((None, True))
            for c in reversed(t):
                stack.append((c, False))
    return " ".join(out).replace("( ", "(").replace(" )", ")")


def for_z3(text):
    """The term with ((_ divisible k) t) written as (= (mod t k) 0), which z3 reads."""
    if "divisible" not in text:
        return text
    tree = parse(text)
    stack = [tree]
    while stack:
        t = stack.pop()
        if isinstance(t, str):
            continue
        for i, c in enumerate(t):
            if isinstance(c, list) and len(c) == 2 and isinstance(c[0], list) and \
                    c[0][:2] == ["_", "divisible"]:
                t[i] = ["=", ["mod", c[1], c[0][2]], "0"]
            stack.append(t[i])
    if isinstance(tree, list) and len(tree) == 2 and isinstance(tree[0], list) and \
            tree[0][:2] == ["_", "divisible"]:
        tree = ["=", ["mod", tree[1], tree[0][2]], "0"]
    return unparse(tree)


def let_names(text):
    """The names bound by the let terms of a text."""
    tree, out, stack = parse(text), set(), []
    stack.append(tree)
    while stack:
        t = stack.pop()
        if isinstance(t, list):
            if len(t) == 3 and t[0] == "let" and isinstance(t[1], list):
                out.update(b[0] for b in t[1] if isinstance(b, list) and b)
            stack.extend(t)
    return out


def words(text):
    return set(re.findall(r"\|[^|]*\||[^\s()]+", text))


def check_interpolant(p, itp, timeout):
    """None when z3 accepts the interpolant, else what is wrong."""
    a, b = p.sides()
    names, sorts = declared(p.prefix)

    def used(text):
        # The words of a text with the bodies of the definitions it names, transitively.
        out, todo = set(), list(words(text))
        while todo:
            w = todo.pop()
            if w in out:
                continue
            out.add(w)
            if names.get(w, "").startswith("(define-fun"):
                todo += words(names[w])
        return out

    common = used(" ".join(a)) & used(" ".join(b)) & set(names)
    bad = [w for w in words(itp) - let_names(itp) if w.startswith(".") or "@" in w]
    if bad:
        return "internal name " + bad[0]
    itp = for_z3(itp)
    script = ""
    for part, goal in ((a, "(not %s)" % itp), (b, itp)):
        script += "(push 1)\n%s(assert %s)\n(check-sat)\n(pop 1)\n" % (
            "".join("(assert %s)\n" % f for f in part), goal)
    res = run_text(["z3", "-in", "-T:%d" % int(timeout)], "(set-logic ALL)\n" + "\n".join(
        c for c in p.prefix if not c.startswith("(set-logic")) + "\n" + script, timeout + 5)
    answers = (res or "timeout").split()
    if answers != ["unsat", "unsat"]:
        # Only a satisfiable check refutes the interpolant; a time-out leaves it undecided.
        kind = "invalid" if "sat" in answers else "undecided"
        return "%s (z3: %s)" % (kind, " ".join(answers[:6]))
    shared = "\n".join(sorts + [names[x] for x in sorted(common)
                                if not names[x].startswith("(define-fun")]) + "\n"
    # Definitions over shared symbols may be named: keep them.
    shared += "\n".join(names[x] for x in sorted(common) if names[x].startswith("(define-fun"))
    res = run_text(["z3", "-in"], "(set-logic ALL)\n%s\n(assert %s)\n" % (shared, itp), 60)
    if res is None or "error" in res:
        return "names a symbol not shared: %s" % (res or "timeout").strip()[:160]
    return None


def run_text(cmd, text, timeout):
    try:
        return subprocess.run(cmd, input=text, capture_output=True, text=True,
                              timeout=timeout).stdout
    except subprocess.TimeoutExpired:
        return None


def answers(out):
    return [a for a in sexprs(out or "")]


def measure(p, tarnsol, configs, timeout, z3=True, check=False, plain_args=()):
    """One row per configuration: dict with answers, times, sizes, the check's verdict and the
    interpolating run's output; `plain_args` are the plain run's options."""
    rows = []
    with tempfile.TemporaryDirectory() as d:
        plain_path = os.path.join(d, "plain.smt2")
        itp_path = os.path.join(d, "itp.smt2")
        with open(plain_path, "w") as f:
            f.write(p.plain())
        with open(itp_path, "w") as f:
            f.write(p.interpolating())
        out, plain_t = run_timed([tarnsol] + list(plain_args) + [plain_path], timeout)
        plain_ans = (answers(out) or ["?"])[0] if out is not None else "timeout"
        z3_t, z3_ans = None, None
        if z3:
            zout, z3_t = run_timed(["z3", "-T:%d" % int(timeout), plain_path], timeout + 2)
            z3_ans = (zout or "timeout").split()[0] if zout else "timeout"
        a, _ = p.sides()
        a_size = dag_size("(and %s)" % " ".join(a)) if len(a) > 1 else dag_size(a[0])
        for name, args in configs:
            out, itp_t = run_timed([tarnsol] + args + [itp_path], timeout)
            res = answers(out) if out is not None else []
            row = dict(problem=p.name, family=p.family, config=name, plain=plain_ans,
                       plain_t=plain_t, z3=z3_ans, z3_t=z3_t, itp_t=itp_t,
                       answer=res[0] if res else ("timeout" if out is None else "?"),
                       a_size=a_size, itp_size=None, error=None, verdict=None, out=out)
            if len(res) >= 2 and res[0] == "unsat":
                itp = res[1]
                if itp.startswith("(error"):
                    row["error"] = itp
                else:
                    row["itp_size"] = dag_size(itp)
                    if check:
                        row["verdict"] = check_interpolant(p, itp, timeout) or "valid"
            rows.append(row)
    return rows


def fmt(x):
    return "-" if x is None else ("%.3f" % x if isinstance(x, float) else str(x))


def report(rows, out=sys.stdout):
    """Per-row lines, then per configuration: errors by message, invalid count, the medians
    of the time ratio (interpolating / plain) and of the size ratio over the rows whose plain
    check took 0.1-10 s (sizes over every interpolant), and the median ratio to z3."""
    print("%-46s %-14s %-7s %8s %8s %8s %7s %7s %s" % (
        "problem", "config", "answer", "plain", "itp", "z3", "|A|", "|I|", "check"), file=out)
    for r in rows:
        print("%-46s %-14s %-7s %8s %8s %8s %7s %7s %s" % (
            r["problem"][-46:], r["config"], r["answer"], fmt(r["plain_t"]), fmt(r["itp_t"]),
            fmt(r["z3_t"]), fmt(r["a_size"]), fmt(r["itp_size"]),
            r["error"] or r["verdict"] or ""), file=out)
    for cfg in sorted(set(r["config"] for r in rows)):
        rs = [r for r in rows if r["config"] == cfg]
        errs = {}
        for r in rs:
            if r["error"]:
                key = re.sub(r"\s+", " ", r["error"])[:90]
                errs[key] = errs.get(key, 0) + 1
        undecided = sum(1 for r in rs if (r["verdict"] or "").startswith("undecided"))
        invalid = sum(1 for r in rs if r["verdict"] not in (None, "valid")) - undecided
        checked = sum(1 for r in rs if r["verdict"] is not None) - undecided
        wrong = sum(1 for r in rs if r["answer"] in ("sat", "unsat") and r["z3"] in (
            "sat", "unsat") and r["answer"] != r["z3"])
        timed = [r for r in rs if r["itp_size"] is not None and 0.1 <= r["plain_t"] <= 10]
        ratio = [r["itp_t"] / r["plain_t"] for r in timed]
        sizes = [r["itp_size"] / r["a_size"] for r in rs if r["itp_size"] is not None
                 and r["a_size"]]
        z3r = [(r["itp_t"]) / r["z3_t"] for r in rs if r["itp_size"] is not None and r["z3_t"]
               and 0.1 <= r["z3_t"] <= 10]
        print("\n[%s] problems %d, interpolants %d, checked %d, invalid %d, undecided %d, "
              "wrong answers %d" % (cfg, len(rs), sum(1 for r in rs if r["itp_size"] is not None),
                                    checked, invalid, undecided, wrong), file=out)
        for k, v in sorted(errs.items(), key=lambda kv: -kv[1]):
            print("  error x%d: %s" % (v, k), file=out)
        med = lambda xs: "%.2f (%d)" % (statistics.median(xs), len(xs)) if xs else "- (0)"
        print("  median time ratio itp/plain on 0.1-10 s plain checks: %s" % med(ratio), file=out)
        print("  median size ratio |I|/|A|: %s" % med(sizes), file=out)
        print("  median time ratio itp/z3 on 0.1-10 s z3 checks: %s" % med(z3r), file=out)


def shared_cases(index, logics, how_list=("half", "alt")):
    """Split problems of the unsat cases of the shared set in the logics given."""
    base = os.path.dirname(index)
    out = []
    with open(index) as f:
        for line in f:
            parts = line.rstrip("\n").split("\t")
            if len(parts) < 3 or parts[1] not in logics or parts[2] != "unsat":
                continue
            with open(os.path.join(base, parts[0]), errors="replace") as g:
                text = g.read()
            for how in how_list:
                p = from_script(parts[0], "shared-" + parts[1], text, how)
                if p:
                    out.append(p)
    return out
