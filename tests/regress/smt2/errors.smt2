; Errors lose nothing: later commands run with earlier declarations intact.
(declare-fun p () Bool)
(declare-fun q () Bool)
(assert (or p q))
(assert (and p) q)
(assert (not p) (check-sat))
(assert (and (not q) |we"ird
name|))
(assert (not q))
(check-sat)
(assert (not p))
(check-sat)
