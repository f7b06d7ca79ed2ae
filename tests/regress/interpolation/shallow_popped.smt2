; Under shallow incrementality a popped level's formulas stay in the engine, guarded by a
; constant that is true for good: their atoms must leave their groups, or an interpolant could
; name p2, which only a popped formula shared with A.
(set-option :produce-interpolants true)
(set-logic QF_UF)
(declare-fun p0 () Bool)
(declare-fun p2 () Bool)
(declare-fun p6 () Bool)
(push 1)
(assert (! (and (or p2 p6) (or (not p2) (not p6))) :interpolation-group g1))
(check-sat)
(pop 1)
(assert (! p2 :interpolation-group g0))
(assert (! (=> p2 p0) :interpolation-group g0))
(assert (! (not p0) :interpolation-group g1))
(check-sat)
(get-interpolant (g0))
(get-interpolant (g1))
